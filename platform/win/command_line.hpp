// The command line of a Windows process built from an argument vector by the quoting rules that
// the C runtime (and CommandLineToArgvW) undo, so that each element reaches the program as
// exactly one argument, unchanged.
#pragma once

#include <span>
#include <string>

namespace qs::win {

// The elements joined with one blank. An element that is empty or holds a blank, a tab, a line
// feed, a vertical tab or a double quote is put in double quotes; inside them a double quote is
// written as \" and a run of backslashes is doubled where a double quote follows it (also the
// closing one). Other elements pass unchanged, backslashes included.
std::string windows_command_line(std::span<const std::string> args);

}  // namespace qs::win
