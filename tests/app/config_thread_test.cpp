/*
 * Tests run_on_config_thread. One case calls it directly and checks the thread's stack size, name
 * and identity. The other cases spawn the config_thread_child program and check its exit status
 * and its two output streams, and one also checks the single event the child sends to a fake
 * crash-report service.
 */
#include "src/app/config_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/crash/fake_ingest.hpp"

extern char** environ;

namespace qs::app {
namespace {

struct ChildResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Spawns the child with its standard output and error on pipes, reads both to their ends, then
// waits for it.
ChildResult run_child(const char* mode, const char* dsn = nullptr) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child drops the read ends, so the parent's reads end once the child's copies of the write
  // ends close.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // A null dsn ends argv early, so the child sees only the mode and starts no crash client.
  const char* argv[] = {QS_CONFIG_THREAD_CHILD, mode, dsn, nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, QS_CONFIG_THREAD_CHILD, &actions, nullptr, const_cast<char**>(argv),
                        environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // The parent closes its own write ends, without which drain would never see end of file.
  close(err[1]);
  ChildResult r;
  // Stderr is drained on its own thread so a child filling that pipe cannot stall while the parent
  // blocks reading stdout.
  std::thread err_reader([&] { r.err = drain(err[0]); });
  r.out = drain(out[0]);
  err_reader.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1000 minus its number, for example -1006 for signal 6, which
  // can never equal a real exit status.
  r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  return r;
}

TEST(ConfigThread, RunsTheWorkOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::thread::id worker;
  char name[32] = {};
  run_on_config_thread([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
    worker = std::this_thread::get_id();
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  // 8u * 1024 * 1024 is 8388608 bytes.
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_STREQ(name, kConfigThreadName);
}

TEST(ConfigThread, WaitsForTheWorkBeforeReturning) {
  const ChildResult r = run_child("ok");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "start-up went on\n");
  EXPECT_EQ(r.err, "");
}

TEST(ConfigThread, AnExceptionInTheWorkEndsTheProcessWith101AndOneLine) {
  const ChildResult r = run_child("throw");
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.out, "");  // start-up did not go on
  EXPECT_EQ(r.err, std::string(kConfigPanicLine) + "\n");
}

TEST(ConfigThread, TheExceptionReachesTheCrashReportServiceBeforeTheProcessEnds) {
  crash::testing::FakeIngest ingest;
  const std::string dsn = ingest.dsn();
  const ChildResult r = run_child("throw", dsn.c_str());
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, std::string(kConfigPanicLine) + "\n");

  // The child has ended, so whatever it sent has arrived.
  const auto envelopes = ingest.envelopes();
  // Exactly one envelope: the child's fatal event, carrying the exception's message.
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0].event.value("level", ""), "fatal");
  EXPECT_EQ(envelopes[0].message(), "the asset table is broken");
}

}  // namespace
}  // namespace qs::app
