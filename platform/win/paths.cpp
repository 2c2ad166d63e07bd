#include "platform/win/paths.hpp"

#include <vector>

#include "platform/win/known_folders.hpp"

namespace qs::win {
namespace {

// The parts of a Windows path after its drive, without empty ones.
std::vector<std::string_view> components(std::string_view rest) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      if (i > start) out.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

std::optional<char> drive_letter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  const char c = path[0];
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return c;
  return std::nullopt;
}

std::optional<std::filesystem::path> drive_folder(char letter) {
  auto data = known_folder_path(KnownFolder::LocalAppData);
  if (!data) return std::nullopt;
  return data.value() / "quarro-installer" / "drives" / std::string(1, letter);
}

std::optional<std::filesystem::path> host_path(std::string_view path) {
  const auto letter = drive_letter(path);
  if (!letter) return std::filesystem::path(path);
  auto folder = drive_folder(*letter);
  if (!folder) return std::nullopt;
  for (auto part : components(path.substr(2))) *folder /= std::string(part);
  return folder;
}

std::optional<std::string> parent_path(std::string_view path) {
  if (const auto letter = drive_letter(path)) {
    auto parts = components(path.substr(2));
    if (parts.empty()) return std::nullopt;
    parts.pop_back();
    std::string out(path.substr(0, 2));
    out += '\\';
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) out += '\\';
      out += parts[i];
    }
    return out;
  }
  const std::filesystem::path p(path);
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path().string();
}

}  // namespace qs::win
