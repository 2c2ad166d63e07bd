#include "platform/win/paths.hpp"

#include "platform/win/path_components.hpp"

namespace qs::win {

std::vector<std::string_view> path_components(std::string_view rest) {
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

std::optional<char> drive_letter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  const char c = path[0];
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return c;
  return std::nullopt;
}

std::optional<std::string> parent_path(std::string_view path) {
  if (const auto letter = drive_letter(path)) {
    auto parts = path_components(path.substr(2));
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
  // Through UTF-8 on both sides, whatever the narrow code page of the process.
  const std::filesystem::path p(std::u8string(path.begin(), path.end()));
  if (!p.has_relative_path()) return std::nullopt;
  const auto parent = p.parent_path().u8string();
  return std::string(parent.begin(), parent.end());
}

}  // namespace qs::win
