#include <windows.h>

#include <asio/windows/object_handle.hpp>
#include <asio/windows/stream_handle.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/win/command_line.hpp"
#include "platform/win/process.hpp"
#include "platform/win/process_streams.hpp"
#include "platform/win/wide.hpp"

namespace qs::win {
namespace {

// Closes a handle when it goes out of scope, unless it was handed on.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~OwnedHandle() {
    if (h_) ::CloseHandle(h_);
  }
  OwnedHandle(OwnedHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }

 private:
  HANDLE h_ = nullptr;
};

std::error_code last_error() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

std::error_code windows_error(DWORD code) {
  return std::error_code(static_cast<int>(code), std::system_category());
}

constexpr DWORD kPipeBuffer = 64 * 1024;

struct Pipe {
  OwnedHandle read;   // ours, overlapped
  OwnedHandle write;  // the child's
};

// A pipe whose reading end can be read with overlapped I/O (an anonymous pipe cannot). Neither end
// is inheritable: the spawn makes the child's end inheritable only while it holds the spawn lock.
Result<Pipe, std::error_code> make_pipe() {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::wstring name =
        L"\\\\.\\pipe\\quarro-installer-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
        std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
    OwnedHandle read(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        kPipeBuffer, 0, nullptr));
    if (!read.get()) {
      // Another pipe of that name exists already: take the next name.
      if (::GetLastError() == ERROR_ACCESS_DENIED || ::GetLastError() == ERROR_PIPE_BUSY) continue;
      return err(last_error());
    }
    OwnedHandle write(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write.get()) return err(last_error());
    return Pipe{std::move(read), std::move(write)};
  }
}

// An inheritable copy of one of our standard handles, or none when we have none.
OwnedHandle inheritable_copy(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, h, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return {};
  return OwnedHandle(copy);
}

// Handles become inheritable only while this is held, so that a child started by one spawn never
// inherits the pipe ends of another (which would keep that pipe open and its reader waiting).
std::mutex& spawn_mutex() {
  static std::mutex m;
  return m;
}

struct StdHandles {
  HANDLE input = nullptr;   // ours, copied for the child
  HANDLE output = nullptr;  // a pipe end, or ours copied
  HANDLE error = nullptr;
  bool output_is_ours = true;
};

struct Started {
  OwnedHandle process;
  DWORD id = 0;
};

// Starts the program.
Result<Started, std::error_code> create_process(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                StdHandles std) {
  const std::wstring application = program.native();
  if (application.find(L'\0') != std::wstring::npos)
    return err(windows_error(ERROR_INVALID_PARAMETER));
  for (const auto& a : args) {
    if (a.find('\0') != std::string::npos) return err(windows_error(ERROR_INVALID_PARAMETER));
  }
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path_to_utf8(program));
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring command_line = to_wide(windows_command_line(argv));

  std::lock_guard lock(spawn_mutex());
  OwnedHandle input = inheritable_copy(std.input);
  OwnedHandle output = std.output_is_ours ? inheritable_copy(std.output) : OwnedHandle();
  OwnedHandle error = std.output_is_ours ? inheritable_copy(std.error) : OwnedHandle();
  if (!std.output_is_ours) {
    ::SetHandleInformation(std.output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ::SetHandleInformation(std.error, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = input.get();
  si.hStdOutput = std.output_is_ours ? output.get() : std.output;
  si.hStdError = std.output_is_ours ? error.get() : std.error;
  PROCESS_INFORMATION pi{};
  const BOOL ok = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                   0, nullptr, nullptr, &si, &pi);
  const std::error_code why = ok ? std::error_code() : last_error();
  if (!std.output_is_ours) {
    ::SetHandleInformation(std.output, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(std.error, HANDLE_FLAG_INHERIT, 0);
  }
  if (!ok) return err(why);
  ::CloseHandle(pi.hThread);
  return Started{OwnedHandle(pi.hProcess), pi.dwProcessId};
}

// The status a program ends with when it outruns its time limit: the one this machine's build
// reports for a program killed at its limit (SIGKILL), so that both builds show the same.
constexpr UINT kTimeLimitKillStatus = kSignalStatusBase + 9;

using asio::experimental::as_tuple;
using asio::windows::object_handle;
using asio::windows::stream_handle;

using Watch = detail::OutputStreams<stream_handle>;

// How a watched run ended. Plain values: asio needs results it can default-construct.
struct RunEnd {
  DWORD status = 0;
  std::error_code error;
};

// The time limit of one run. Shared with the timer's handler, which may run after the run's end
// (when its cancellation was already on its way); `ended` then keeps it from the closed handle.
struct TimeLimit {
  explicit TimeLimit(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
  bool ended = false;
  bool fired = false;
};

// Waits for the end on the process handle (ending the program at its time limit), then gives the
// streams their grace to reach their end before it stops reading them. The process handle's wait
// cannot be cancelled, so the limit is a timer of its own rather than a race with that wait.
rt::Task<RunEnd> await_end(Watch& w, object_handle& process, RunOptions options, bool& timed_out) {
  auto ex = co_await asio::this_coro::executor;
  RunEnd end;
  auto limit = std::make_shared<TimeLimit>(ex);
  if (options.time_limit) {
    limit->timer.expires_after(*options.time_limit);
    limit->timer.async_wait([limit, handle = process.native_handle()](const asio::error_code& ec) {
      if (ec || limit->ended) return;
      limit->fired = true;
      ::TerminateProcess(handle, kTimeLimitKillStatus);
    });
  }
  auto [wait_ec] = co_await process.async_wait(as_tuple(asio::use_awaitable));
  limit->ended = true;
  limit->timer.cancel();
  timed_out = limit->fired;
  if (wait_ec) {
    end.error = wait_ec;
  } else if (!::GetExitCodeProcess(process.native_handle(), &end.status)) {
    end.error = last_error();
  }
  co_await detail::drain_after_end(w, options.drain_after_exit);
  co_return end;
}

struct WatchedRun {
  ProcessOutput output;
  std::error_code error;
};

rt::Task<WatchedRun> watch_run(OwnedHandle process_handle, OwnedHandle out_pipe,
                               OwnedHandle err_pipe, RunOptions options) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  Watch w(ex, out_pipe.release(), err_pipe.release());
  object_handle process(ex, process_handle.release());
  WatchedRun run;
  bool timed_out = false;
  const RunEnd end =
      co_await (await_end(w, process, options, timed_out) && detail::read_streams(w, run.output));
  run.error = end.error ? end.error : w.read_error;
  run.output.exit_status = end.status;
  run.output.timed_out = timed_out;
  co_return run;
}

}  // namespace

rt::Task<Result<ProcessOutput, std::error_code>> run_process(std::filesystem::path program,
                                                             std::vector<std::string> args,
                                                             RunOptions options) {
  QS_CO_TRY(out_pipe, make_pipe());
  QS_CO_TRY(err_pipe, make_pipe());
  StdHandles std{::GetStdHandle(STD_INPUT_HANDLE), out_pipe.write.get(), err_pipe.write.get(),
                 false};
  auto started = create_process(program, args, std);
  // Our copies of the child's ends go now, so that the pipes end when the child does.
  out_pipe.write = OwnedHandle();
  err_pipe.write = OwnedHandle();
  if (!started) co_return err(started.error());

  // The watch runs on a strand of its own so that its parts never run at the same time.
  auto ex = co_await asio::this_coro::executor;
  WatchedRun run = co_await asio::co_spawn(
      asio::make_strand(ex),
      watch_run(std::move(started.value().process), std::move(out_pipe.read),
                std::move(err_pipe.read), options),
      asio::use_awaitable);
  if (run.error) co_return err(run.error);
  co_return std::move(run.output);
}

Result<int, std::error_code> start_released(const rt::Executor&,
                                            const std::filesystem::path& program,
                                            const std::vector<std::string>& args) {
  StdHandles std{::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                 ::GetStdHandle(STD_ERROR_HANDLE), true};
  auto started = create_process(program, args, std);
  if (!started) return err(started.error());
  // The process handle closes here: nobody waits for the program or reads its status.
  return static_cast<int>(started.value().id);
}

}  // namespace qs::win
