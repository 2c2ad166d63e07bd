// Errors of the operating system as the installer shows them: the system's own message followed
// by " (os error N)", N being the system's code (errno here, the Win32 or Winsock code on Windows).
#pragma once

#include <string>

namespace qs::win {

// The system's message for `code`, without trailing line breaks.
std::string os_error_message(int code);

// os_error_message(code) followed by " (os error N)".
std::string os_error_display(int code);

// Whether `code` means that access was refused: EACCES and EPERM here; on Windows 5
// (ERROR_ACCESS_DENIED) and 10013 (WSAEACCES, the socket form of it).
bool is_permission_denied(int code);

}  // namespace qs::win
