#include "platform/win/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/block_on.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/win/os_error.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qs::testing::block_on;
using qs::testing::TempDir;
using qs::win::ProcessOutput;
using qs::win::RunOptions;

const fs::path kPython = "/usr/bin/python3";

class ProcessTest : public ::testing::Test {
 protected:
  qs::Result<ProcessOutput, std::error_code> run(const fs::path& program,
                                                 std::vector<std::string> args,
                                                 RunOptions options = {}) {
    // asio hands results over through default-constructed values, which Result is not.
    auto wrapped = [](fs::path p, std::vector<std::string> a, RunOptions o)
        -> qs::rt::Task<std::optional<qs::Result<ProcessOutput, std::error_code>>> {
      co_return co_await qs::win::run_process(std::move(p), std::move(a), o);
    };
    return *block_on(runtime, wrapped(program, std::move(args), options));
  }
  ProcessOutput python(const std::string& code, std::vector<std::string> args = {},
                       RunOptions options = {}) {
    args.insert(args.begin(), {"-c", code});
    auto r = run(kPython, std::move(args), options);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? r.value() : ProcessOutput{};
  }

  qs::rt::Runtime runtime{2, 2};
  TempDir dir;
};

// Whether process `pid` has an entry, a zombie's too: a released program's goes once its end was
// collected.
bool process_exists(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }

TEST(ExitStatusFromWait, MapsSignalsToTheWindowsStatusOfTheSameFault) {
  struct Case {
    int wait_status;
    std::uint32_t status;
  };
  // The wait statuses as the kernel encodes them: exit code << 8, or the signal number.
  const std::vector<Case> cases = {
      {0, 0},
      {1 << 8, 1},
      {255 << 8, 255},
      {SIGSEGV, 0xC0000005},
      {SIGBUS, 0xC0000005},
      {SIGILL, 0xC000001D},
      {SIGFPE, 0xC0000094},
      {SIGINT, 0xC000013A},
      {SIGKILL, 0xC0000009},
      {SIGTERM | 0x80, 0xC000000F},  // with a core dump
  };
  for (const auto& c : cases)
    EXPECT_EQ(qs::win::exit_status_from_wait(c.wait_status), c.status) << c.wait_status;
}

TEST_F(ProcessTest, EachArgumentReachesTheChildUnchangedAsOneArgument) {
  const std::vector<std::string> args = {"",      " ", "a b", R"(say "hi")", R"(C:\dir\)", "\t",
                                         "$HOME", "*", "é"};
  auto out = python("import json, sys; print(json.dumps(sys.argv[1:]))", args);
  EXPECT_EQ(nlohmann::json::parse(out.stdout_bytes), nlohmann::json(args));
}

TEST_F(ProcessTest, TheChildInheritsTheEnvironmentAndTheCurrentFolder) {
  qs::testing::ScopedEnv env("QS_PROCESS_TEST_VALUE", "inherited");
  auto out = python("import os; print(os.environ['QS_PROCESS_TEST_VALUE']); print(os.getcwd())");
  EXPECT_EQ(out.stdout_bytes, "inherited\n" + fs::current_path().string() + "\n");
}

TEST_F(ProcessTest, CapturesBothStreamsSeparatelyWithTheExitCode) {
  for (int code : {0, 1, 2, 5, 3, 255}) {
    auto out = python("import sys; sys.stdout.write('out'); sys.stderr.write('err'); sys.exit(" +
                      std::to_string(code) + ")");
    EXPECT_EQ(out.exit_status, static_cast<std::uint32_t>(code));
    EXPECT_EQ(out.stdout_bytes, "out");
    EXPECT_EQ(out.stderr_bytes, "err");
    EXPECT_FALSE(out.timed_out);
  }
}

TEST_F(ProcessTest, AChildKilledBySignalEndsWithTheMappedStatus) {
  auto segv = python("import os, signal; os.kill(os.getpid(), signal.SIGSEGV)");
  EXPECT_EQ(segv.exit_status, 3221225477u);
  auto term = python("import os, signal; os.kill(os.getpid(), signal.SIGTERM)");
  EXPECT_EQ(term.exit_status, qs::win::kSignalStatusBase + SIGTERM);
}

TEST_F(ProcessTest, AChildWritingManyMegabytesToBothStreamsDoesNotStall) {
  // 64 MiB to each stream, alternating in 1 MiB pieces, so that a reader of only one pipe would
  // leave the other full and the child blocked.
  auto out = python(
      "import os\n"
      "chunk = b'x' * (1 << 20)\n"
      "for _ in range(64):\n"
      "    os.write(1, chunk) if False else None\n"
      "    v = memoryview(chunk)\n"
      "    while v: v = v[os.write(1, v):]\n"
      "    v = memoryview(chunk)\n"
      "    while v: v = v[os.write(2, v):]\n");
  EXPECT_EQ(out.exit_status, 0u);
  EXPECT_EQ(out.stdout_bytes.size(), 64u << 20);
  EXPECT_EQ(out.stderr_bytes.size(), 64u << 20);
}

// A program that names every descriptor it has open with what it points to, as JSON: on its
// output, or, given a path, in that file (written whole under another name first, then renamed).
constexpr const char* kDescriptorLister =
    "#!/usr/bin/env python3\n"
    "import json, os, sys\n"
    "fds = {}\n"
    "for name in os.listdir('/proc/self/fd'):\n"
    "    try:\n"
    "        fds[name] = os.readlink('/proc/self/fd/' + name)\n"
    "    except OSError:\n"
    "        pass  # the listing's own descriptor, closed by now\n"
    "if len(sys.argv) < 2:\n"
    "    print(json.dumps(fds))\n"
    "else:\n"
    "    with open(sys.argv[1] + '.part', 'w') as f:\n"
    "        f.write(json.dumps(fds))\n"
    "    os.rename(sys.argv[1] + '.part', sys.argv[1])\n";

TEST_F(ProcessTest, AChildHoldsOnlyTheThreeStandardStreamsWhateverThisProcessLeftInheritable) {
  // A descriptor opened without close-on-exec, as the window's libraries leave some.
  const fs::path held = dir / "held-open";
  qs::testing::write_file(held, "secret");
  const int fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 3);
  ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  const fs::path lister = dir / "list-fds.py";
  qs::testing::write_file(lister, kDescriptorLister);
  fs::permissions(lister, fs::perms::owner_all);

  auto check = [&](const std::string& listing, const char* how) {
    SCOPED_TRACE(how);
    const auto fds = nlohmann::json::parse(listing);
    ASSERT_TRUE(fds.is_object()) << listing;
    for (const auto& [name, target] : fds.items()) {
      EXPECT_LE(std::stoi(name), 2) << name << " -> " << target;
      EXPECT_NE(target.get<std::string>(), held.string()) << name;
    }
  };

  // A run whose streams are captured (the installer, the extension agent).
  auto ran = run(lister, {});
  ASSERT_TRUE(ran.ok()) << ran.error().message();
  check(ran.value().stdout_bytes, "run");
  RunOptions limited;
  limited.time_limit = 60s;
  auto ran_limited = run(lister, {}, limited);
  ASSERT_TRUE(ran_limited.ok()) << ran_limited.error().message();
  check(ran_limited.value().stdout_bytes, "run with a time limit");

  // A released start (the application, Premiere).
  const fs::path listing = dir / "released-fds.json";
  auto pid = qs::win::start_released(runtime, lister, {listing.string()});
  ASSERT_TRUE(pid.ok()) << pid.error().message();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(listing) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(listing));
  check(qs::testing::read_file(listing), "released");
  ::close(fd);
}

TEST_F(ProcessTest, ARefusedStartIsTheSystemsErrorWithItsCode) {
  const fs::path not_executable = dir / "plain.txt";
  qs::testing::write_file(not_executable, "hello");
  const fs::path not_a_program = dir / "garbage.exe";
  qs::testing::write_file(not_a_program, std::string("\x7f"
                                                     "ELF garbage\x01\x02",
                                                     15));
  fs::permissions(not_a_program, fs::perms::owner_all);
  struct Case {
    fs::path program;
    int errno_value;
  };
  const std::vector<Case> cases = {
      {dir / "missing.exe", ENOENT},
      {not_executable, EACCES},
      {not_a_program, ENOEXEC},
      {dir.path(), EACCES},
  };
  for (const auto& c : cases) {
    auto r = run(c.program, {});
    ASSERT_FALSE(r.ok()) << c.program;
    EXPECT_EQ(r.error().value(), c.errno_value) << c.program;
    EXPECT_EQ(r.error().category(), std::system_category());
  }
}

TEST_F(ProcessTest, ANulInTheProgramOrAnArgumentIsRefusedBeforeAnythingStarts) {
  // A program that leaves a mark when it runs: cut at the NUL, each case below would run it.
  const fs::path marker = dir / "ran";
  const fs::path script = dir / "program.sh";
  qs::testing::write_file(script, "#!/bin/sh\necho \"$@\" >> '" + marker.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    fs::path program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"argument", script, {"/VERYSILENT", "/LibraryDir=D:\\Lib" + nul + "rest"}},
      {"argument that is only a NUL", script, {nul}},
      {"program", script.string() + nul + "rest", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ran = run(c.program, c.args);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), std::error_code(EINVAL, std::system_category()));
    EXPECT_EQ(qs::win::os_error_display(ran.error().value()), "Invalid argument (os error 22)");
    auto released = qs::win::start_released(runtime, c.program, c.args);
    ASSERT_FALSE(released.ok());
    EXPECT_EQ(released.error(), std::error_code(EINVAL, std::system_category()));
  }
  // A start that does go ahead, after them: once it has left its mark and ended, a released start
  // that wrongly went ahead earlier has left its own mark too, and only this one is there.
  auto valid = qs::win::start_released(runtime, script, {"valid"});
  ASSERT_TRUE(valid.ok()) << valid.error().message();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while ((process_exists(valid.value()) || !fs::exists(marker)) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(process_exists(valid.value()));
  EXPECT_EQ(qs::testing::read_file(marker), "valid\n");
}

TEST_F(ProcessTest, AProgramOverItsTimeLimitIsKilledAndReportedAsTimedOut) {
  RunOptions options;
  options.time_limit = 2s;
  auto out = python("import sys, time; print('started', flush=True); time.sleep(600)", {}, options);
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.exit_status, qs::win::kSignalStatusBase + SIGKILL);
  EXPECT_EQ(out.stdout_bytes, "started\n");
}

// Whether process `pid` still runs: it has an entry that is not a zombie waiting to be reaped.
bool process_runs(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(ProcessTest, AtItsTimeLimitTheProgramAndEveryProgramItStartedAreKilled) {
  // A shell script that starts a helper of its own and waits for it.
  const fs::path script = dir / "agent.sh";
  const fs::path helper_pid = dir / "helper.pid";
  qs::testing::write_file(script, "#!/bin/sh\nsleep 300 &\necho $! > '" + helper_pid.string() +
                                      "'\necho started\nwait\n");
  fs::permissions(script, fs::perms::owner_all);
  RunOptions options;
  options.time_limit = 1s;
  options.drain_after_exit = 200ms;
  auto r = run(script, {}, options);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r.value().timed_out);
  EXPECT_EQ(r.value().stdout_bytes, "started\n");
  const int helper = std::stoi(qs::testing::read_file(helper_pid));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (process_runs(helper) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(process_runs(helper)) << "the helper's sleep outlived the limit";
  if (process_runs(helper)) ::kill(helper, SIGKILL);
}

TEST_F(ProcessTest, OnlyARunWithATimeLimitHeadsAProcessGroupOfItsOwn) {
  const std::string code = "import os; print(os.getpgrp() == os.getpid())";
  EXPECT_EQ(python(code).stdout_bytes, "False\n");
  RunOptions options;
  options.time_limit = 60s;
  EXPECT_EQ(python(code, {}, options).stdout_bytes, "True\n");
}

TEST_F(ProcessTest, OutputHeldOpenByAProgramTheChildStartedEndsTheReadAfterTheGrace) {
  RunOptions options;
  options.drain_after_exit = 200ms;
  // The grandchild keeps both pipes open long after the child has ended.
  auto out = python(
      "import subprocess, sys\n"
      "subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(30)'])\n"
      "print('done', flush=True)\n",
      {}, options);
  EXPECT_EQ(out.exit_status, 0u);
  EXPECT_EQ(out.stdout_bytes, "done\n");
}

TEST_F(ProcessTest, AReleasedProgramKeepsRunningAndLeavesNoZombieWhenItEnds) {
  const fs::path marker = dir / "marker";
  const fs::path script = dir / "program.py";
  qs::testing::write_file(script,
                          "#!/usr/bin/env python3\nimport sys, "
                          "time\ntime.sleep(0.5)\nopen(sys.argv[1], 'w').close()\n");
  fs::permissions(script, fs::perms::owner_all);
  auto pid = qs::win::start_released(runtime, script, {marker.string()});
  ASSERT_TRUE(pid.ok());
  EXPECT_TRUE(process_exists(pid.value()));
  EXPECT_NE(::getsid(pid.value()), ::getsid(0));
  // Once it has done its work and ended, its entry goes: its end was collected.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while ((process_exists(pid.value()) || !fs::exists(marker)) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(process_exists(pid.value()));
}

// The inner run (this test binary started again) releases a program and ends at once; the
// program must live on without it. Ending at once skips the fixture's destructor, so the inner run
// removes its own temporary folder first and names it, for the outer run to see it gone.
TEST_F(ProcessTest, AReleasedProgramOutlivesTheProcessThatStartedIt) {
  if (const char* marker = std::getenv("QS_RELEASE_INNER_MARKER")) {
    const fs::path script = fs::path(marker).parent_path() / "program.py";
    qs::testing::write_file(script,
                            "#!/usr/bin/env python3\nimport sys, "
                            "time\ntime.sleep(1)\nopen(sys.argv[1], 'w').close()\n");
    fs::permissions(script, fs::perms::owner_all);
    auto pid = qs::win::start_released(runtime, script, {marker});
    ASSERT_TRUE(pid.ok());
    std::error_code ignored;
    fs::remove_all(dir.path(), ignored);
    std::printf("folder %s\nreleased %d\n", dir.path().c_str(), pid.value());
    std::fflush(stdout);
    std::_Exit(0);
  }
  const fs::path marker = dir / "marker";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  qs::testing::ScopedEnv env("QS_RELEASE_INNER_MARKER", marker.c_str());
  auto inner =
      run(self, {"--gtest_filter=ProcessTest.AReleasedProgramOutlivesTheProcessThatStartedIt"});
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner.value().exit_status, 0u);
  const auto at = inner.value().stdout_bytes.find("released ");
  ASSERT_NE(at, std::string::npos);
  const int pid = std::stoi(inner.value().stdout_bytes.substr(at + 9));
  EXPECT_TRUE(process_exists(pid));
  const std::string& said = inner.value().stdout_bytes;
  const auto folder_at = said.find("folder ");
  ASSERT_NE(folder_at, std::string::npos);
  const fs::path inner_folder =
      said.substr(folder_at + 7, said.find('\n', folder_at) - folder_at - 7);
  EXPECT_EQ(inner_folder.parent_path(), "/tmp");
  EXPECT_FALSE(fs::exists(inner_folder));
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(ProcessTest, AReleasedStartThatTheSystemRefusesIsItsError) {
  auto r = qs::win::start_released(runtime, dir / "missing.exe");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().value(), ENOENT);
}

}  // namespace
