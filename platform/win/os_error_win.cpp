/*
 * Windows forms of the error helpers: messages come from FormatMessageW, the last error comes from
 * GetLastError, and a refusal of access is matched on its Win32 and Winsock codes.
 */
#include <windows.h>

#include "platform/win/os_error.hpp"
#include "platform/win/wide.hpp"

namespace qs::win {
namespace {

constexpr int kWsaAccessDenied = 10013;  // WSAEACCES

}  // namespace

std::string os_error_message(int code) {
  wchar_t buf[2048];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // Language 0 leaves the choice of language to the system; the buffer's size is given in wide
  // characters.
  DWORD n = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0, buf,
                             static_cast<DWORD>(std::size(buf)), nullptr);
  if (n == 0) {
    // Read at once, before another call can overwrite it, so that the fallback text can name why
    // no message came.
    const DWORD why = ::GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(why) + ")";
  }
  // The system's messages end with a line break.
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
  // A message that does not convert from UTF-16 falls back to the bare code.
  return from_wide(std::wstring_view(buf, n)).value_or("OS Error " + std::to_string(code));
}

std::error_code last_os_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code invalid_argument_error() {
  return {ERROR_INVALID_PARAMETER, std::system_category()};
}

bool is_permission_denied(int code) {
  return code == ERROR_ACCESS_DENIED || code == kWsaAccessDenied;
}

}  // namespace qs::win
