// Starts the crash client with the DSN given as the first argument, then ends the way
// the second argument names:
//   throw         queues three warnings, then lets an exception escape main
//   thread-throw  lets an exception escape a worker thread
//   terminate     calls std::terminate with no exception
//   chained       installs its own terminate handler first (it exits with 42), then throws
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/crash/crash.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DSN MODE\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[2];
  if (mode == "chained") std::set_terminate([] { _exit(42); });

  auto guard = qs::crash::init({.dsn = argv[1],
                                .release = "qs-rudu-installer@1.0.3",
                                .shutdown_timeout = std::chrono::seconds(10)});

  if (mode == "throw") {
    for (int i = 1; i <= 3; ++i) {
      qs::crash::capture_message("queued before the crash " + std::to_string(i),
                                 qs::crash::Level::Warning);
    }
    throw std::runtime_error("boom in main");
  }
  if (mode == "thread-throw") {
    std::thread worker([] { throw std::logic_error("boom in a worker"); });
    worker.join();
  }
  if (mode == "terminate") std::terminate();
  if (mode == "chained") throw std::runtime_error("boom before the old handler");
  return 3;
}
