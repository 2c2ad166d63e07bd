#include <windows.h>

#include <asio/windows/object_handle.hpp>
#include <asio/windows/stream_handle.hpp>

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/win/command_line.hpp"
#include "platform/win/wide.hpp"
#include "platform/win/win32_process.hpp"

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

struct Drained {
  std::string bytes;
  std::error_code error;
};

// Reads a pipe to its end: the child's end closes when the child (and whatever inherited it) ends.
rt::Task<Drained> drain(asio::windows::stream_handle& pipe) {
  Drained out;
  char buf[16 * 1024];
  for (;;) {
    asio::error_code ec;
    const std::size_t n = co_await pipe.async_read_some(
        asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    out.bytes.append(buf, n);
    if (ec == asio::error::eof || ec == asio::error::broken_pipe) co_return out;
    if (ec) {
      out.error = ec;
      co_return out;
    }
  }
}

rt::Task<std::error_code> wait_for_exit(asio::windows::object_handle& process) {
  asio::error_code ec;
  co_await process.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

}  // namespace

rt::Task<Result<ProcessOutput, std::error_code>> run_process(std::filesystem::path program,
                                                             std::vector<std::string> args) {
  auto ex = co_await asio::this_coro::executor;
  auto out_pipe = make_pipe();
  if (!out_pipe) co_return err(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) co_return err(err_pipe.error());

  StdHandles std{::GetStdHandle(STD_INPUT_HANDLE), out_pipe.value().write.get(),
                 err_pipe.value().write.get(), false};
  auto started = create_process(program, args, std);
  // Our copies of the child's ends go now, so that the pipes end when the child does.
  out_pipe.value().write = OwnedHandle();
  err_pipe.value().write = OwnedHandle();
  if (!started) co_return err(started.error());

  asio::windows::object_handle process(ex, started.value().process.release());
  asio::windows::stream_handle out(ex, out_pipe.value().read.release());
  asio::windows::stream_handle error(ex, err_pipe.value().read.release());

  using namespace asio::experimental::awaitable_operators;
  auto [stdout_drained, stderr_drained, wait_error] =
      co_await (drain(out) && drain(error) && wait_for_exit(process));
  if (stdout_drained.error) co_return err(stdout_drained.error);
  if (stderr_drained.error) co_return err(stderr_drained.error);
  if (wait_error) co_return err(wait_error);

  DWORD status = 0;
  if (!::GetExitCodeProcess(process.native_handle(), &status)) co_return err(last_error());
  co_return ProcessOutput{status, std::move(stdout_drained.bytes), std::move(stderr_drained.bytes)};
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
