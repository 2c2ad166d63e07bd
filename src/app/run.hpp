// The program's start-up: crash reporting, shared state, the shell with its facilities, the
// command table, the application configuration, then the window's event loop for good.
#pragma once

namespace qs::app {

// Never returns: the process ends when the window has closed.
[[noreturn]] void run();

}  // namespace qs::app
