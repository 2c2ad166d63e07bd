// The thread on which start-up builds the application configuration: its own 8 MiB stack, waited
// for before start-up goes on.
#pragma once

#include <cstddef>
#include <functional>

namespace qs::app {

inline constexpr std::size_t kConfigThreadStackBytes = 8 * 1024 * 1024;
inline constexpr int kConfigPanicExitStatus = 101;
inline constexpr const char* kConfigThreadName = "gen-app-context";
inline constexpr const char* kConfigPanicLine =
    "the generated application context panicked during its creation";

// Runs `work` on a new thread with an 8 MiB stack and waits for it to end.
// - The thread cannot be created: throws Panic("unable to create thread with 8MiB stack: …").
// - `work` throws: the exception is reported to the crash client on that thread, which waits for
//   the report to be sent (at most the client's shutdown time); once the thread
//   has ended, one line goes to standard error and the process ends at once with status 101.
void run_on_config_thread(const std::function<void()>& work);

}  // namespace qs::app
