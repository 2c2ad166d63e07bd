#include "platform/win/process.hpp"

#include "platform/base/unique_fd.hpp"
#include "platform/win/os_error.hpp"
#include "platform/win/process_streams.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>

extern char** environ;

namespace qs::win {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(last_os_error());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd open_pidfd(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// Where a child stands among the processes: with ours, at the head of a process group of its own
// (which every program it starts joins, so that the group can be ended as a whole), or in a
// session of its own.
enum class Grouping { ours, own_group, own_session };

// The attributes every child gets: default signal dispositions and an empty signal mask, as a
// freshly started Windows program has, whatever this process ignores or blocks.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(Grouping grouping) {
    posix_spawnattr_init(&attr_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (grouping == Grouping::own_group) {
      posix_spawnattr_setpgroup(&attr_, 0);  // the child's own id names the group
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    if (grouping == Grouping::own_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// What the child does with its descriptors before the program starts: the standard streams put
// in place, then every descriptor above them closed (spawn() adds that last).
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void dup_to(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  // Closes every descriptor from `first` on in the child. The actions run in the order they were
  // added, so this comes after the dup_to that read from descriptors it closes.
  int close_from(int first) { return posix_spawn_file_actions_addclosefrom_np(&actions_, first); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// posix_spawn of glibc (2.24 and later) creates the child with CLONE_VFORK and answers the exec's
// own errno, so a missing, non-executable or unrecognised program is refused here, not in the
// child. A child keeps only the three standard streams, as a Windows program given an explicit
// handle list does: whatever this process holds open without close-on-exec (the window's
// libraries open some) would otherwise reach every child and stay open for the child's life.
Result<pid_t, std::error_code> spawn(const std::filesystem::path& program,
                                     const std::vector<std::string>& args, FileActions& actions,
                                     const posix_spawnattr_t* attr) {
  if (const int rc = actions.close_from(STDERR_FILENO + 1); rc != 0)
    return err(std::error_code(rc, std::system_category()));
  std::vector<char*> argv;
  std::string argv0 = program.string();
  argv.push_back(argv0.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv0.c_str(), actions.get(), attr, argv.data(), environ);
  if (rc != 0) return err(std::error_code(rc, std::system_category()));
  return pid;
}

// Reaps `pid`, retrying on interruption. The status, or the system's error.
Result<int, std::error_code> reap(pid_t pid, int flags = 0) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, flags);
    if (r == pid) return status;
    if (r == 0) return err(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (errno != EINTR) return err(last_os_error());
  }
}

using asio::experimental::as_tuple;
using asio::posix::stream_descriptor;

using Watch = detail::OutputStreams<stream_descriptor>;

// How a watched run ended. Plain values: asio needs results it can default-construct.
struct RunEnd {
  int wait_status = 0;
  std::error_code error;
};

// Waits for the end through the pidfd (killing the program's whole process group at its time
// limit), then gives the streams their grace to reach their end before it stops reading them.
// Until the program is reaped its id stays taken, so the group's id cannot name anyone else.
rt::Task<RunEnd> await_end(Watch& w, stream_descriptor& pidfd, pid_t pid, RunOptions options,
                           bool& timed_out) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  if (options.time_limit) {
    asio::steady_timer limit(ex, *options.time_limit);
    auto first =
        co_await (pidfd.async_wait(stream_descriptor::wait_read, as_tuple(asio::use_awaitable)) ||
                  limit.async_wait(as_tuple(asio::use_awaitable)));
    if (first.index() == 1) {
      timed_out = true;
      ::kill(-pid, SIGKILL);
    }
  }
  auto [wait_ec] =
      co_await pidfd.async_wait(stream_descriptor::wait_read, as_tuple(asio::use_awaitable));
  RunEnd end;
  auto status = reap(pid);
  if (status.ok()) {
    end.wait_status = status.value();
  } else {
    end.error = status.error();
  }
  if (wait_ec && !end.error) end.error = wait_ec;
  co_await detail::drain_after_end(w, options.drain_after_exit);
  co_return end;
}

struct WatchedRun {
  ProcessOutput output;
  std::error_code error;
};

rt::Task<WatchedRun> watch_run(pid_t pid, UniqueFd pidfd_fd, UniqueFd out_fd, UniqueFd err_fd,
                               RunOptions options) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  Watch w(ex, out_fd.release(), err_fd.release());
  stream_descriptor pidfd(ex, pidfd_fd.release());
  WatchedRun run;
  bool timed_out = false;
  const RunEnd end = co_await (await_end(w, pidfd, pid, options, timed_out) &&
                               detail::read_streams(w, run.output));
  run.error = end.error ? end.error : w.read_error;
  run.output.exit_status = exit_status_from_wait(end.wait_status);
  run.output.timed_out = timed_out;
  co_return run;
}

// Collects the end of a released program without holding a thread.
rt::Task<void> collect_released(std::shared_ptr<stream_descriptor> pidfd, pid_t pid) {
  co_await pidfd->async_wait(stream_descriptor::wait_read, as_tuple(asio::use_awaitable));
  (void)reap(pid, WNOHANG);
}

}  // namespace

std::uint32_t exit_status_from_wait(int wait_status) {
  if (WIFEXITED(wait_status)) return static_cast<std::uint32_t>(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    switch (const int sig = WTERMSIG(wait_status)) {
      case SIGSEGV:
      case SIGBUS:
        return kStatusAccessViolation;
      case SIGILL:
        return kStatusIllegalInstruction;
      case SIGFPE:
        return kStatusIntegerDivideByZero;
      case SIGINT:
        return kStatusControlCExit;
      default:
        return kSignalStatusBase + static_cast<std::uint32_t>(sig);
    }
  }
  return kSignalStatusBase;
}

rt::Task<Result<ProcessOutput, std::error_code>> run_process(std::filesystem::path program,
                                                             std::vector<std::string> args,
                                                             RunOptions options) {
  QS_CO_TRY_VOID(check_arguments(program, args));
  QS_CO_TRY(out_pipe, make_pipe());
  QS_CO_TRY(err_pipe, make_pipe());
  FileActions actions;
  actions.dup_to(out_pipe.write.get(), STDOUT_FILENO);
  actions.dup_to(err_pipe.write.get(), STDERR_FILENO);
  // A run with a time limit heads a process group of its own, so that the limit ends whatever the
  // program started too.
  SpawnAttributes attr(options.time_limit ? Grouping::own_group : Grouping::ours);
  QS_CO_TRY(pid, spawn(program, args, actions, attr.get()));
  (void)out_pipe.write.close();
  (void)err_pipe.write.close();

  UniqueFd pidfd = open_pidfd(pid);
  if (pidfd.get() < 0) {
    // Without a pidfd the end cannot be watched asynchronously: kill and collect the child so that
    // nothing is left behind, and answer the system's error.
    const auto ec = last_os_error();
    ::kill(pid, SIGKILL);
    (void)reap(pid);
    co_return err(ec);
  }
  for (int fd : {out_pipe.read.get(), err_pipe.read.get()})
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  // The watch runs on a strand of its own so that its parts never run at the same time.
  auto ex = co_await asio::this_coro::executor;
  WatchedRun run = co_await asio::co_spawn(
      asio::make_strand(ex),
      watch_run(pid, std::move(pidfd), std::move(out_pipe.read), std::move(err_pipe.read), options),
      asio::use_awaitable);
  if (run.error) co_return err(run.error);
  co_return std::move(run.output);
}

Result<int, std::error_code> start_released(rt::Runtime& runtime,
                                            const std::filesystem::path& program,
                                            const std::vector<std::string>& args) {
  QS_TRY_VOID(check_arguments(program, args));
  SpawnAttributes attr(Grouping::own_session);
  FileActions actions;
  QS_TRY(pid, spawn(program, args, actions, attr.get()));
  UniqueFd pidfd = open_pidfd(pid);
  if (pidfd.get() < 0) {
    // No pidfd: a thread of its own collects the end, detached like the program.
    std::thread([pid] { (void)reap(pid); }).detach();
    return pid;
  }
  auto watched = std::make_shared<stream_descriptor>(runtime.executor(), pidfd.release());
  // Detached with the runtime's report of an exception that escapes it.
  runtime.spawn(collect_released(std::move(watched), pid));
  return pid;
}

}  // namespace qs::win
