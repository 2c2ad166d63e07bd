// Runs work on the configuration thread as start-up does. "throw" makes the work throw; anything
// else lets it finish, after which the child says so and exits 0.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "src/app/config_thread.hpp"

int main(int argc, char** argv) {
  const bool fail = argc > 1 && std::strcmp(argv[1], "throw") == 0;
  qs::app::run_on_config_thread([fail] {
    if (fail) throw std::runtime_error("the asset table is broken");
  });
  std::puts("start-up went on");
  return 0;
}
