#include <limits.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/win/known_folders.hpp"
#include "platform/win/path_components.hpp"
#include "platform/win/paths.hpp"

namespace qs::win {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A path that starts with two separators of either kind ("\\server\share", "//server/share") is
// a network path to Windows, on no drive of this machine. Here the host would read "//x" as "/x".
bool is_network_path(std::string_view path) {
  return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

// The drives folder that start-up gave, read by every thread that places a Windows path.
std::mutex drives_mutex;
std::filesystem::path& given_drives_folder() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

void set_drives_folder(std::filesystem::path folder) {
  std::lock_guard lock(drives_mutex);
  given_drives_folder() = std::move(folder);
}

std::optional<std::filesystem::path> drive_folder(char letter) {
  std::filesystem::path drives;
  {
    std::lock_guard lock(drives_mutex);
    drives = given_drives_folder();
  }
  if (drives.empty()) return std::nullopt;
  auto data = known_folder_path(KnownFolder::LocalAppData);
  if (!data) return std::nullopt;
  return data.value() / drives / std::string(1, letter);
}

std::optional<std::filesystem::path> host_path(std::string_view path) {
  if (is_network_path(path)) return std::nullopt;
  const auto letter = drive_letter(path);
  if (!letter) return std::filesystem::path(path);
  auto folder = drive_folder(*letter);
  if (!folder) return std::nullopt;
  for (auto part : path_components(path.substr(2))) *folder /= std::string(part);
  return folder;
}

std::optional<HostLineage> host_lineage(std::string_view path) {
  if (is_network_path(path)) return std::nullopt;
  HostLineage out;
  if (const auto letter = drive_letter(path)) {
    auto folder = drive_folder(*letter);
    if (!folder) return std::nullopt;
    out.host = folder->string();
    out.ends.push_back(out.host.size());
    for (auto part : path_components(path.substr(2))) {
      out.host += '/';
      out.host += part;
      out.ends.push_back(out.host.size());
    }
  } else {
    // A host path as it is, its ancestors cut at each separator before a component.
    out.host = std::string(path);
    const bool absolute = path.starts_with('/');
    if (absolute) out.ends.push_back(1);
    for (std::size_t i = 0; i < path.size(); ++i) {
      const bool component_ends = path[i] != '/' && (i + 1 == path.size() || path[i + 1] == '/');
      if (component_ends) out.ends.push_back(i + 1);
    }
    // The path itself, when its form differs from its last component's end (a trailing "/").
    if (!path.empty() && (out.ends.empty() || out.ends.back() != path.size()))
      out.ends.push_back(path.size());
  }
  std::reverse(out.ends.begin(), out.ends.end());
  return out;
}

bool exceeds_path_limit(std::string_view host) { return host.size() >= PATH_MAX; }

}  // namespace qs::win
