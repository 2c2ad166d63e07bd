// Console lines of the installer: standard output, each with the "[RUDU-INSTALLER] " prefix.
#pragma once

#include <string_view>

namespace qs {

inline constexpr std::string_view kConsolePrefix = "[RUDU-INSTALLER] ";

// Writes one whole line; lines from different threads never interleave.
void console_line(std::string_view text);

}  // namespace qs
