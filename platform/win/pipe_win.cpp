/*
 * Creates a named pipe on each call, reading its server end with overlapped I/O and opening its
 * client end on the same name for a child to write. Names come from next_pipe_name or the caller's
 * generator, and a name that another pipe holds is retried with the next one.
 */
#include "platform/win/pipe_win.hpp"

#include <atomic>

#include "platform/win/os_error.hpp"

namespace qs::win {
namespace {

constexpr DWORD kPipeBuffer = 64 * 1024;

}  // namespace

std::wstring next_pipe_name() {
  // Atomic, so concurrent callers never get the same number.
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\quarro-installer-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
}

Result<OutputPipe, std::error_code> make_output_pipe(
    const std::function<std::wstring()>& next_name) {
  std::error_code taken;
  for (int attempt = 0; attempt < kPipeNameAttempts; ++attempt) {
    const std::wstring name = next_name();
    // The first-instance flag makes creation fail when any pipe already has this name, rather than
    // join it.
    OwnedHandle read(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        kPipeBuffer, 0, nullptr));
    if (!read.get()) {
      const std::error_code why = last_os_error();
      // Another pipe holds that name: take the next one.
      if (why.value() == ERROR_ACCESS_DENIED || why.value() == ERROR_PIPE_BUSY) {
        taken = why;
        continue;
      }
      return err(why);
    }
    OwnedHandle write(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write.get()) return err(last_os_error());
    return OutputPipe{std::move(read), std::move(write)};
  }
  return err(taken);
}

}  // namespace qs::win
