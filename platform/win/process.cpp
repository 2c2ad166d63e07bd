/*
 * Refuses a program path or argument that holds a NUL character.
 */
#include "platform/win/process.hpp"

#include <algorithm>

#include "platform/win/os_error.hpp"

namespace qs::win {

Result<void, std::error_code> check_arguments(const std::filesystem::path& program,
                                              const std::vector<std::string>& args) {
  const auto holds_nul = [](const auto& text) {
    // value_type{} is the NUL of that string's own character type, so one lambda serves both the
    // path and the arguments.
    return text.find(typename std::decay_t<decltype(text)>::value_type{}) != text.npos;
  };
  if (holds_nul(program.native()) || std::any_of(args.begin(), args.end(), holds_nul))
    return err(invalid_argument_error());
  return {};
}

}  // namespace qs::win
