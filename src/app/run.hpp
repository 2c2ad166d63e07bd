// The program's start-up: crash reporting, shared state, the shell with its facilities, the
// command table, the application configuration, then the window's event loop for good.
#pragma once

namespace qs::app {

// Never returns in normal operation: the process ends when the window closes.
void run();

}  // namespace qs::app
