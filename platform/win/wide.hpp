// UTF-8 and UTF-16 at the boundary with the Windows API: the program's texts are UTF-8, the
// system's wide strings are UTF-16.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qs::win {

// `utf8` as UTF-16; ill-formed sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// `wide` as UTF-8, or nothing when it is not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> from_wide(std::wstring_view wide);

// A path from UTF-8 text and back, whatever the narrow code page of the process.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace qs::win
