#include <windows.h>

#include <asio/windows/object_handle.hpp>
#include <asio/windows/stream_handle.hpp>

#include <memory>
#include <vector>

#include "platform/win/command_line.hpp"
#include "platform/win/os_error.hpp"
#include "platform/win/pipe_win.hpp"
#include "platform/win/process.hpp"
#include "platform/win/process_streams.hpp"
#include "platform/win/wide.hpp"

namespace qs::win {
namespace {

// An inheritable copy of one of our handles, or none when there is none to copy.
OwnedHandle inheritable_copy(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, h, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return {};
  return OwnedHandle(copy);
}

// What the child gets as its standard input, output and error (each may be none).
struct StdHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// A thread attribute list that names the only handles a child inherits.
class InheritedHandles {
 public:
  // Fails with the system's error. An empty `handles` makes a list without the attribute.
  static Result<std::unique_ptr<InheritedHandles>, std::error_code> make(
      std::vector<HANDLE> handles) {
    auto list = std::unique_ptr<InheritedHandles>(new InheritedHandles(std::move(handles)));
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list->storage_.resize(size);
    auto* attributes = list->attributes();
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return err(last_os_error());
    list->initialised_ = true;
    if (!list->handles_.empty() &&
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     list->handles_.data(), list->handles_.size() * sizeof(HANDLE),
                                     nullptr, nullptr)) {
      return err(last_os_error());
    }
    return list;
  }
  ~InheritedHandles() {
    if (initialised_) ::DeleteProcThreadAttributeList(attributes());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }
  bool any() const { return !handles_.empty(); }

 private:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}

  // The list refers to this array until it is deleted.
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool initialised_ = false;
};

struct Started {
  OwnedHandle process;
  DWORD id = 0;
  // The job that holds the program and every program it starts; none when no job was asked for,
  // or when the system would not put the program in one (it is then ended alone).
  OwnedHandle job;
};

// Starts the program with exactly the three handles of `std` for its standard streams: the
// explicit handle list keeps every other inheritable handle of this process (another run's pipe
// ends, a handle some library left inheritable) from the child, whoever starts programs at the same
// time. With `in_job`, the program is started suspended, put in a job of its own and then resumed,
// so that what it starts is in that job too before it runs.
Result<Started, std::error_code> create_process(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                StdHandles std, bool in_job) {
  const std::wstring application = program.native();
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path_to_utf8(program));
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring command_line = to_wide(windows_command_line(argv));

  OwnedHandle input = inheritable_copy(std.input);
  OwnedHandle output = inheritable_copy(std.output);
  OwnedHandle error = inheritable_copy(std.error);
  std::vector<HANDLE> handles;
  for (const OwnedHandle* h : {&input, &output, &error}) {
    if (h->get()) handles.push_back(h->get());
  }
  QS_TRY(inherited, InheritedHandles::make(std::move(handles)));

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input.get();
  si.StartupInfo.hStdOutput = output.get();
  si.StartupInfo.hStdError = error.get();
  si.lpAttributeList = inherited->attributes();
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (in_job ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                        inherited->any() ? TRUE : FALSE, flags, nullptr, nullptr, &si.StartupInfo,
                        &pi)) {
    return err(last_os_error());
  }
  OwnedHandle thread(pi.hThread);
  Started started{OwnedHandle(pi.hProcess), pi.dwProcessId, {}};
  if (in_job) {
    OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.get() && ::AssignProcessToJobObject(job.get(), started.process.get()))
      started.job = std::move(job);
    ::ResumeThread(thread.get());
  }
  return started;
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
// It holds the run's job, so that the job lives as long as the handler may end it.
struct TimeLimit {
  TimeLimit(const asio::any_io_executor& ex, OwnedHandle run_job)
      : timer(ex), job(std::move(run_job)) {}
  asio::steady_timer timer;
  OwnedHandle job;
  bool ended = false;
  bool fired = false;
};

// Waits for the end on the process handle (ending the program and everything in its job at its
// time limit), then gives the streams their grace to reach their end before it stops reading
// them. The process handle's wait cannot be cancelled, so the limit is a timer of its own rather
// than a race with that wait.
rt::Task<RunEnd> await_end(Watch& w, object_handle& process, OwnedHandle job, RunOptions options,
                           bool& timed_out) {
  auto ex = co_await asio::this_coro::executor;
  RunEnd end;
  auto limit = std::make_shared<TimeLimit>(ex, std::move(job));
  if (options.time_limit) {
    limit->timer.expires_after(*options.time_limit);
    limit->timer.async_wait([limit, handle = process.native_handle()](const asio::error_code& ec) {
      if (ec || limit->ended) return;
      limit->fired = true;
      if (limit->job.get()) ::TerminateJobObject(limit->job.get(), kTimeLimitKillStatus);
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
    end.error = last_os_error();
  }
  co_await detail::drain_after_end(w, options.drain_after_exit);
  co_return end;
}

struct WatchedRun {
  ProcessOutput output;
  std::error_code error;
};

rt::Task<WatchedRun> watch_run(Started started, OwnedHandle out_pipe, OwnedHandle err_pipe,
                               RunOptions options) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  Watch w(ex, out_pipe.release(), err_pipe.release());
  object_handle process(ex, started.process.release());
  WatchedRun run;
  bool timed_out = false;
  const RunEnd end = co_await (await_end(w, process, std::move(started.job), options, timed_out) &&
                               detail::read_streams(w, run.output));
  run.error = end.error ? end.error : w.read_error;
  run.output.exit_status = end.status;
  run.output.timed_out = timed_out;
  co_return run;
}

}  // namespace

rt::Task<Result<ProcessOutput, std::error_code>> run_process(std::filesystem::path program,
                                                             std::vector<std::string> args,
                                                             RunOptions options) {
  QS_CO_TRY_VOID(check_arguments(program, args));
  QS_CO_TRY(out_pipe, make_output_pipe());
  QS_CO_TRY(err_pipe, make_output_pipe());
  StdHandles std{::GetStdHandle(STD_INPUT_HANDLE), out_pipe.write.get(), err_pipe.write.get()};
  auto started = create_process(program, args, std, options.time_limit.has_value());
  // Our ends of the child's side go now, so that the pipes end when the child does.
  out_pipe.write = OwnedHandle();
  err_pipe.write = OwnedHandle();
  if (!started) co_return err(started.error());

  // The watch runs on a strand of its own so that its parts never run at the same time.
  auto ex = co_await asio::this_coro::executor;
  WatchedRun run =
      co_await asio::co_spawn(asio::make_strand(ex),
                              watch_run(std::move(started.value()), std::move(out_pipe.read),
                                        std::move(err_pipe.read), options),
                              asio::use_awaitable);
  if (run.error) co_return err(run.error);
  co_return std::move(run.output);
}

Result<int, std::error_code> start_released(rt::Runtime&, const std::filesystem::path& program,
                                            const std::vector<std::string>& args) {
  QS_TRY_VOID(check_arguments(program, args));
  StdHandles std{::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                 ::GetStdHandle(STD_ERROR_HANDLE)};
  auto started = create_process(program, args, std, false);
  if (!started) return err(started.error());
  // The process handle closes here: nobody waits for the program or reads its status.
  return static_cast<int>(started.value().id);
}

}  // namespace qs::win
