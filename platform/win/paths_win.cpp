#include "platform/win/paths.hpp"
#include "platform/win/wide.hpp"

namespace qs::win {

// On Windows a drive is itself: no mapping takes place.
std::optional<std::filesystem::path> drive_folder(char letter) {
  return std::filesystem::path(std::wstring{static_cast<wchar_t>(letter), L':', L'\\'});
}

std::optional<std::filesystem::path> host_path(std::string_view path) {
  return path_from_utf8(path);
}

bool exceeds_path_limit(std::string_view host) { return to_wide(host).size() > 32767; }

}  // namespace qs::win
