// Child processes on Windows: a program run to its end with both outputs captured, and a program
// started and left to itself. The program is given by its full path and is not searched for; the
// arguments reach it through windows_command_line, each as exactly one argument. The child
// inherits the environment and the current folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace qs::win {

struct ProcessOutput {
  // The child's 32-bit exit status as GetExitCodeProcess gives it (3221225477 for an access
  // violation).
  std::uint32_t exit_status = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs `program` with `args` and waits for it to end while reading both of its outputs to their
// end at the same time, so a child that fills one pipe cannot stall. Standard input is the
// caller's. Nothing holds a thread meanwhile: the exit is awaited on the process handle and the
// pipes are read with overlapped I/O, all through the executor's I/O completion port. Fails with
// the Windows error (system category) when the program cannot be started or its end or output
// cannot be obtained.
rt::Task<Result<ProcessOutput, std::error_code>> run_process(std::filesystem::path program,
                                                             std::vector<std::string> args);

// Starts `program` with `args` and the caller's standard streams, and releases its handles at
// once: it is not waited for, not killed, and outlives the caller. Windows keeps no zombie, so
// `ex` has nothing to do here. Answers the new process id, or the Windows error of the refused
// start.
Result<int, std::error_code> start_released(const rt::Executor& ex,
                                            const std::filesystem::path& program,
                                            const std::vector<std::string>& args = {});

// The exit status read as a signed 32-bit number, as the installer shows it: 3221225477 is
// -1073741819.
constexpr std::int32_t signed_status(std::uint32_t status) {
  return static_cast<std::int32_t>(status);
}

}  // namespace qs::win
