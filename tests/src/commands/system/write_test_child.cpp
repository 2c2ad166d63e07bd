// Runs the write test of its one argument and prints the answer: "null", or the rejection text.
// The permission test starts it as an unprivileged user.
#include <iostream>
#include <memory>

#include "fixtures/block_on.hpp"
#include "src/commands/system/write_test.hpp"
#include "system_app.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_test_child <path>\n";
    return 2;
  }
  qs::rt::Runtime runtime{1, 1};
  auto app = std::make_shared<qs::testing::SystemApp>(runtime);
  auto answer =
      qs::testing::block_on(runtime, qs::system::check_content_location_writable(app, argv[1]));
  std::cout << (answer ? std::string("null") : answer.error());
  return 0;
}
