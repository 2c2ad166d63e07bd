// Runs work on the configuration thread as start-up does. "throw" makes the work throw; anything
// else lets it finish, after which the child says so and exits 0. A DSN as the second argument
// starts the crash client first, as start-up does.
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/crash/crash.hpp"
#include "src/app/config_thread.hpp"
#include "src/app/crash_settings.hpp"

int main(int argc, char** argv) {
  const bool fail = argc > 1 && std::strcmp(argv[1], "throw") == 0;
  std::optional<qs::crash::ClientGuard> crash_client;
  if (argc > 2) {
    crash_client.emplace(qs::crash::init({.dsn = argv[2],
                                          .release = qs::app::release_name(),
                                          .shutdown_timeout = std::chrono::seconds(10)}));
  }
  qs::app::run_on_config_thread([fail] {
    if (fail) throw std::runtime_error("the asset table is broken");
  });
  std::puts("start-up went on");
  return 0;
}
