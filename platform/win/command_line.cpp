/*
 * Builds one Windows command line from an argument vector: each argument is tested by needs_quotes
 * and then copied as it is or rewritten by append_quoted, with one blank between arguments.
 */
#include "platform/win/command_line.hpp"

#include <string_view>

namespace qs::win {
namespace {

bool needs_quotes(std::string_view arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

void append_quoted(std::string& out, std::string_view arg) {
  out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      // A run of backslashes is held back until the next character shows whether a quote follows
      // it.
      ++backslashes;
      continue;
    }
    // Backslashes count only before a double quote: double them there, and escape the quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled: an argument ending
  // in one backslash gets two.
  out.append(backslashes * 2, '\\');
  out += '"';
}

}  // namespace

std::string windows_command_line(std::span<const std::string> args) {
  std::string out;
  for (const auto& arg : args) {
    // Addresses are compared, so each element after the first gets a blank even when two elements
    // hold the same text.
    if (&arg != args.data()) out += ' ';
    if (needs_quotes(arg)) {
      append_quoted(out, arg);
    } else {
      out += arg;
    }
  }
  return out;
}

}  // namespace qs::win
