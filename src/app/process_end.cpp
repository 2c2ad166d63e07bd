/*
 * The inner block destroys the guard before stdio is flushed and the process leaves through _exit.
 */
#include "src/app/process_end.hpp"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace qs::app {

void end_process(crash::ClientGuard crash_client) {
  { const crash::ClientGuard released = std::move(crash_client); }
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace qs::app
