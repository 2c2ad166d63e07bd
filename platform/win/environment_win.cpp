#include <windows.h>

#include "platform/win/environment.hpp"
#include "platform/win/wide.hpp"

namespace qs::win {

std::optional<std::string> env_unicode(const char* name) {
  // The process's own environment block, as SetEnvironmentVariableW leaves it (the C runtime's
  // copy behind _wgetenv can lag behind it).
  const std::wstring wname = to_wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
  return from_wide(value);
}

}  // namespace qs::win
