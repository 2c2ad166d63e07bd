#include <cerrno>
#include <cstring>

#include "platform/win/os_error.hpp"

namespace qs::win {

std::string os_error_message(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  return strerror_r(code, buf, sizeof buf);
}

std::error_code last_os_error() { return {errno, std::system_category()}; }

std::error_code invalid_argument_error() { return {EINVAL, std::system_category()}; }

bool is_permission_denied(int code) { return code == EACCES || code == EPERM; }

}  // namespace qs::win
