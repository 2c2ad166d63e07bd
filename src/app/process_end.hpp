// How the process ends once the window has closed.
#pragma once

#include "platform/crash/crash.hpp"

namespace qs::app {

// Releases the crash client's guard, which sends what is still queued within the client's
// shutdown time, then ends the process with status 0 without unwinding into start-up (the
// runtime's threads still run and must not meet destroyed statics).
[[noreturn]] void end_process(crash::ClientGuard crash_client);

}  // namespace qs::app
