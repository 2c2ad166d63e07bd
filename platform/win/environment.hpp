// Environment variables read as Windows programs read them: a value counts only when it is set
// and is valid Unicode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::win {

// The value of `name` when it is set and valid UTF-8 (an empty value counts); nothing otherwise.
std::optional<std::string> env_unicode(const char* name);

inline constexpr std::string_view kProgramFilesDefault = "C:\\Program Files";
inline constexpr std::string_view kProgramFilesX86Default = "C:\\Program Files (x86)";

// `ProgramFiles`, or "C:\Program Files" when unset or not valid Unicode.
std::string program_files();
// `ProgramFiles(x86)`, or "C:\Program Files (x86)" likewise.
std::string program_files_x86();

}  // namespace qs::win
