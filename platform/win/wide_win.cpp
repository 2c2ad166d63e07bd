/*
 * Converts text between UTF-8 and UTF-16 with the Win32 conversion calls. Each call is made twice:
 * first to measure the output length, then to fill a buffer of exactly that length. Paths are
 * built from UTF-16 and read back as UTF-16, so the narrow code page never takes part.
 */
#include "platform/win/wide.hpp"

#include <windows.h>

#include <climits>

namespace qs::win {

std::wstring to_wide(std::string_view utf8) {
  // Empty input and input too long for the API's int lengths both give an empty string.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int in = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
  return out;
}

std::optional<std::string> from_wide(std::wstring_view wide) {
  // Empty input is handled first because the API answers 0 for empty input, which would read as
  // failure.
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int in = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(to_wide(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  // A path the system handed out may hold an unpaired surrogate; it shows as U+FFFD.
  if (auto s = from_wide(path.native())) return *s;
  const auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace qs::win
