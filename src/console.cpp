/*
 * Each line is built whole, prefix and newline included, then written with one fwrite and flush
 * under a single static mutex.
 */
#include "src/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace qs {

void console_line(std::string_view text) {
  static std::mutex mutex;
  std::string line;
  line.reserve(kConsolePrefix.size() + text.size() + 1);
  line.append(kConsolePrefix).append(text).push_back('\n');
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace qs
