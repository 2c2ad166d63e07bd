#include "src/app/config_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "platform/base/panic.hpp"
#include "platform/crash/crash.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/error.hpp"

namespace qs::app {
namespace {

struct Job {
  const std::function<void()>* work;
  bool panicked = false;
};

void* config_thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Named from inside, so the name is in place before any of the work runs.
  pthread_setname_np(pthread_self(), kConfigThreadName);
  try {
    (*job->work)();
  } catch (...) {
    job->panicked = true;
    // Start-up ends the process right after this thread with _exit, which leaves the upload
    // thread no time: the report goes out from here before the thread ends.
    crash::report_panic_now(rt::describe_exception(std::current_exception()));
  }
  return nullptr;
}

}  // namespace

void run_on_config_thread(const std::function<void()>& work) {
  Job job{&work};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kConfigThreadStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, config_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw Panic("unable to create thread with 8MiB stack: " + os_error_display(rc));
  pthread_join(thread, nullptr);

  if (job.panicked) {
    std::fprintf(stderr, "%s\n", kConfigPanicLine);
    std::fflush(stderr);
    _exit(kConfigPanicExitStatus);
  }
}

}  // namespace qs::app
