// Child processes with Windows meaning: a program run with an argument vector (no shell; the
// environment and the current folder inherited), its two output streams captured and its 32-bit
// exit status read; or a program started and released at once. The Windows build starts programs
// through CreateProcessW (process_win.cpp), this machine's build through posix_spawn
// (process_posix.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace qs::win {

// The Windows status a program ends with when it is ended by a fault, for the signals that stand
// for the same fault here. Any other signal N gives kSignalStatusBase + N. Every such status is
// 2147483648 or more, so it reads as negative in signed form and never counts as success.
inline constexpr std::uint32_t kStatusAccessViolation = 0xC0000005;      // SIGSEGV, SIGBUS
inline constexpr std::uint32_t kStatusIllegalInstruction = 0xC000001D;   // SIGILL
inline constexpr std::uint32_t kStatusIntegerDivideByZero = 0xC0000094;  // SIGFPE
inline constexpr std::uint32_t kStatusControlCExit = 0xC000013A;         // SIGINT
inline constexpr std::uint32_t kSignalStatusBase = 0xC0000000;

// This machine's build: the 32-bit exit status of a wait status as waitpid reports it: the exit
// code of a program that ended, or the mapped status above for one that a signal ended.
std::uint32_t exit_status_from_wait(int wait_status);

// What a run yields once the program has ended and both streams are read to their end.
struct ProcessOutput {
  std::uint32_t exit_status = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
  // True when the program outran its time limit and was killed; exit_status is then the status
  // of the kill.
  bool timed_out = false;
};

struct RunOptions {
  // Longest time the program may run. A run with a limit holds the program and the programs it
  // starts together, and when the limit passes they are killed with it. On Windows that is a job
  // object, which holds every program started inside it. Here it is a process group that the
  // program heads and its children join: a program that leaves the group (a helper that makes a
  // session or a group of its own, as a daemon does) is not in it and outlives the limit.
  // Nothing: no limit, and the program stays with this process's own.
  std::optional<std::chrono::milliseconds> time_limit;
  // How long the streams are still read after the program has ended, for output that a program
  // it started keeps open; what arrived by then is kept.
  std::chrono::milliseconds drain_after_exit{std::chrono::seconds(5)};
};

// Whether `program` and every one of `args` can reach a program whole: none of them holds a NUL
// character, at which an argument vector (and a Windows command line) would cut it short. The
// system's invalid-argument error otherwise (win::invalid_argument_error). Every start below
// checks this first, before anything (a pipe, a process) is made.
Result<void, std::error_code> check_arguments(const std::filesystem::path& program,
                                              const std::vector<std::string>& args);

// Runs `program` (a host path, run as it is: no search, no shell) with `args` as its argv[1…].
// Both streams are read while the end is awaited, without holding a thread: the end is watched
// on the calling coroutine's executor (through a pidfd here; on Windows through the process
// handle, with the pipes read by overlapped I/O). On Windows the arguments reach the program
// through windows_command_line, the time limit ends it through TerminateProcess, and standard
// input is the caller's. A start that the system refuses (missing, not executable, not a
// program), an argument that check_arguments refuses, and a failed pipe or wait are the system's
// error.
rt::Task<Result<ProcessOutput, std::error_code>> run_process(std::filesystem::path program,
                                                             std::vector<std::string> args,
                                                             RunOptions options = {});

// Starts `program` with `args` and releases it: it runs in a session of its own, is never waited
// for nor killed, and outlives this process. Here, while this process lives, its end is collected
// by a task detached on `runtime` (through a pidfd) so that it leaves no zombie; Windows keeps
// none, and its handles are closed at once. Answers the new process id, or the system's refusal
// of the start (or of an argument, as run_process).
Result<int, std::error_code> start_released(rt::Runtime& runtime,
                                            const std::filesystem::path& program,
                                            const std::vector<std::string>& args = {});

}  // namespace qs::win
