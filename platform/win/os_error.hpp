// Errors of the operating system as the installer shows them: the system's own message followed
// by " (os error N)", N being the system's code (errno here, the Win32 or Winsock code on Windows).
#pragma once

#include <string>
#include <system_error>

namespace qs::win {

// The system's message for `code`, without trailing line breaks.
std::string os_error_message(int code);

// os_error_message(code) followed by " (os error N)".
std::string os_error_display(int code);

// The calling thread's last error of the system (errno here, GetLastError on Windows), as a code
// of the system category.
std::error_code last_os_error();

// The system's error for an invalid argument: EINVAL here, ERROR_INVALID_PARAMETER (87) on
// Windows.
std::error_code invalid_argument_error();

// Whether `code` means that access was refused: EACCES and EPERM here; on Windows 5
// (ERROR_ACCESS_DENIED) and 10013 (WSAEACCES, the socket form of it).
bool is_permission_denied(int code);

}  // namespace qs::win
