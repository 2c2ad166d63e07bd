/*
 * Runs the process-end child as a real process against a fake ingest. A zero exit status and
 * exactly one received envelope show that a message queued just before end_process was still
 * delivered.
 */
#include "src/app/process_end.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/crash/fake_ingest.hpp"

extern char** environ;

namespace qs::app {
namespace {

int run_child(const std::string& dsn) {
  const char* argv[] = {QS_PROCESS_END_CHILD, dsn.c_str(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(
      posix_spawn(&pid, QS_PROCESS_END_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ),
      0);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal maps to -1000 minus the signal number, for example -1009 for signal
  // 9, so it can never pass as exit code 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
}

TEST(EndProcess, SendsAMessageQueuedJustBeforeTheEndAndExitsWithZero) {
  // A slow ingest: the report is still on its way when the process asks to end.
  crash::testing::FakeIngest ingest(
      [](const httplib::Request&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  EXPECT_EQ(run_child(ingest.dsn()), 0);
  const auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0].message(), "installer download failed: the disk is full");
  EXPECT_EQ(envelopes[0].event.value("level", ""), "error");
}

}  // namespace
}  // namespace qs::app
