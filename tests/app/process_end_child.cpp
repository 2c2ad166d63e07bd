// Starts the crash client against the DSN given as the only argument, queues one message and ends
// the process at once, as the program does when its window closes right after a failure.
#include <cstdio>

#include "platform/crash/crash.hpp"
#include "src/app/crash_settings.hpp"
#include "src/app/process_end.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qs::crash::ClientGuard crash_client =
      qs::crash::init({.dsn = argv[1],
                       .release = qs::app::release_name(),
                       .shutdown_timeout = std::chrono::seconds(10)});
  qs::crash::capture_message("installer download failed: the disk is full",
                             qs::crash::Level::Error);
  qs::app::end_process(std::move(crash_client));
}
