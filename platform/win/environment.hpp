// Environment variables read as Windows programs read them: a value counts only when it is set
// and is valid Unicode.
#pragma once

#include <cstddef>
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

// Whether `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// The UTF-8 sequence at the start of `s`: complete and well formed, or not, and then `length` is
// its longest start that could still begin a sequence (at least one byte).
struct Utf8Sequence {
  std::size_t length;
  bool complete;
};
Utf8Sequence utf8_sequence(std::string_view s);

}  // namespace qs::win
