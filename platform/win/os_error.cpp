/*
 * Builds the shown form of an error from os_error_message, so that code 2 reads as its message
 * followed by " (os error 2)".
 */
#include "platform/win/os_error.hpp"

namespace qs::win {

std::string os_error_display(int code) {
  return os_error_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace qs::win
