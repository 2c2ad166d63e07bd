#include "platform/win/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/block_on.hpp"
#include "platform/win/os_error.hpp"
#include "platform/win/pipe_win.hpp"
#include "platform/win/wide.hpp"
#include "quoting_cases.hpp"

namespace {

namespace fs = std::filesystem;

// The child program, built beside this test.
fs::path child_path() {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n)).parent_path() / L"win_child.exe";
}

// The run's outcome in a form that a future can hold.
qs::rt::Task<std::optional<qs::Result<qs::win::ProcessOutput, std::error_code>>> run_to_end(
    fs::path program, std::vector<std::string> args, qs::win::RunOptions options) {
  co_return co_await qs::win::run_process(std::move(program), std::move(args), options);
}

class ProcessTest : public ::testing::Test {
 protected:
  qs::Result<qs::win::ProcessOutput, std::error_code> run(fs::path program,
                                                          std::vector<std::string> args,
                                                          qs::win::RunOptions options = {}) {
    return *qs::testing::block_on(runtime_,
                                  run_to_end(std::move(program), std::move(args), options));
  }
  std::vector<std::string> echo(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"echo"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run(child_path(), argv);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : qs::win::os_error_display(r.error().value()));
    if (!r.ok()) return {};
    EXPECT_EQ(r.value().exit_status, 0u);
    return nlohmann::json::parse(r.value().stdout_bytes).get<std::vector<std::string>>();
  }

  qs::rt::Runtime runtime_{2, 2};
};

TEST_F(ProcessTest, EveryQuotingRowReachesARealChildUnchanged) {
  std::vector<std::string> all;
  for (const auto& c : qs::testing::quoting_cases()) {
    EXPECT_EQ(echo(c.args), c.args) << c.what;
    all.insert(all.end(), c.args.begin(), c.args.end());
  }
  // And all of them at once, so that no row leaks into its neighbours.
  EXPECT_EQ(echo(all), all);
}

TEST_F(ProcessTest, TheExitStatusIsTheChildsUnsigned32BitCode) {
  const std::pair<std::uint32_t, std::int32_t> cases[] = {{0, 0},
                                                          {1, 1},
                                                          {5, 5},
                                                          {3221225477u, -1073741819},
                                                          {4294967295u, -1},
                                                          {2147483648u, -2147483647 - 1}};
  for (const auto& [status, shown] : cases) {
    auto r = run(child_path(), {"exit", std::to_string(status)});
    ASSERT_TRUE(r.ok()) << status;
    EXPECT_EQ(r.value().exit_status, status);
    EXPECT_EQ(static_cast<std::int32_t>(r.value().exit_status), shown);
  }
}

TEST_F(ProcessTest, BothOutputsAreDrainedTogether) {
  // Far more than a pipe holds, on both pipes at once: a reader of one pipe only would stall it.
  constexpr std::size_t kBytes = 4 * 1024 * 1024;
  auto r = run(child_path(), {"flood", std::to_string(kBytes)});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().exit_status, 0u);
  EXPECT_EQ(r.value().stdout_bytes, std::string(kBytes, 'o'));
  EXPECT_EQ(r.value().stderr_bytes, std::string(kBytes, 'e'));
}

TEST_F(ProcessTest, StandardErrorIsCapturedApart) {
  auto r = run(child_path(), {"stderr", "status = -1"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().stdout_bytes, "");
  EXPECT_EQ(r.value().stderr_bytes, "status = -1");
}

TEST_F(ProcessTest, ManyChildrenAtOnceEachEndWithTheirOwnOutput) {
  // Children started at the same time must not hold each other's pipes open.
  std::vector<std::future<qs::Result<qs::win::ProcessOutput, std::error_code>>> runs;
  for (int i = 0; i < 8; ++i) {
    runs.push_back(std::async(std::launch::async, [this, i] {
      return run(child_path(), {"echo", std::to_string(i)});
    }));
  }
  for (int i = 0; i < 8; ++i) {
    auto r = runs[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().stdout_bytes, "[\"" + std::to_string(i) + "\"]");
  }
}

TEST_F(ProcessTest, AProgramOverItsTimeLimitIsTerminatedAndReportedAsTimedOut) {
  using namespace std::chrono_literals;
  qs::win::RunOptions options;
  options.time_limit = 500ms;
  auto r = run(child_path(), {"sleep", "60000"}, options);
  ASSERT_TRUE(r.ok()) << qs::win::os_error_display(r.error().value());
  EXPECT_TRUE(r.value().timed_out);
  EXPECT_EQ(r.value().exit_status, qs::win::kSignalStatusBase + 9);
  // What it wrote before its end is kept.
  EXPECT_EQ(r.value().stdout_bytes, "sleeping");
}

TEST_F(ProcessTest, AProgramWithinItsTimeLimitEndsWithItsOwnStatus) {
  using namespace std::chrono_literals;
  qs::win::RunOptions options;
  options.time_limit = 60s;
  auto r = run(child_path(), {"exit", "7"}, options);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().timed_out);
  EXPECT_EQ(r.value().exit_status, 7u);
}

TEST_F(ProcessTest, OutputHeldOpenByAProgramTheChildStartedEndsTheReadAfterTheGrace) {
  using namespace std::chrono_literals;
  qs::win::RunOptions options;
  options.drain_after_exit = 300ms;
  // The child starts a program that inherits both pipes and writes to them only after 5 s, and
  // ends at once: the read stops at the grace, before that late output.
  auto r = run(child_path(), {"hold", "5000"}, options);
  ASSERT_TRUE(r.ok()) << qs::win::os_error_display(r.error().value());
  EXPECT_FALSE(r.value().timed_out);
  EXPECT_EQ(r.value().exit_status, 0u);
  EXPECT_EQ(r.value().stdout_bytes, "holding");
}

TEST_F(ProcessTest, AProgramThatCannotStartFailsWithTheWindowsCode) {
  const auto dir = fs::temp_directory_path();
  const std::pair<fs::path, int> cases[] = {
      {dir / L"no such program.exe", ERROR_FILE_NOT_FOUND},
      {dir / L"no such folder" / L"x.exe", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& [program, code] : cases) {
    auto r = run(program, {});
    ASSERT_FALSE(r.ok()) << program.string();
    EXPECT_EQ(r.error(), std::error_code(code, std::system_category())) << program.string();
    EXPECT_EQ(qs::win::os_error_display(r.error().value())
                      .find(" (os error " + std::to_string(code) + ")") != std::string::npos,
              true);
  }
}

TEST_F(ProcessTest, ANulInTheProgramOrAnArgumentIsRefusedBeforeAnythingStarts) {
  const std::pair<fs::path, std::vector<std::string>> cases[] = {
      {child_path(), {"echo", std::string("a\0b", 3)}},
      {child_path().native() + std::wstring(1, L'\0') + L"rest", {"echo"}},
  };
  for (const auto& [program, args] : cases) {
    auto r = run(program, args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::error_code(ERROR_INVALID_PARAMETER, std::system_category()));
    EXPECT_EQ(qs::win::os_error_display(r.error().value()),
              qs::win::os_error_message(ERROR_INVALID_PARAMETER) + " (os error 87)");
    const auto released = qs::win::start_released(runtime_, program, args);
    ASSERT_FALSE(released.ok());
    EXPECT_EQ(released.error().value(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(ProcessTest, AtItsTimeLimitTheProgramAndEveryProgramItStartedAreEnded) {
  using namespace std::chrono_literals;
  // The child starts a helper that would create the marker 3 s later, and waits for ever.
  const fs::path marker =
      fs::temp_directory_path() / (L"qs-helper-" + std::to_wstring(::GetCurrentProcessId()));
  fs::remove(marker);
  qs::win::RunOptions options;
  options.time_limit = 1s;
  auto r = run(child_path(), {"helper", "3000", qs::win::path_to_utf8(marker)}, options);
  ASSERT_TRUE(r.ok()) << qs::win::os_error_display(r.error().value());
  EXPECT_TRUE(r.value().timed_out);
  EXPECT_EQ(r.value().exit_status, qs::win::kSignalStatusBase + 9);
  EXPECT_EQ(r.value().stdout_bytes, "started");
  // Well past the helper's own time: ended with its job, it never made the marker.
  ::Sleep(4000);
  EXPECT_FALSE(fs::exists(marker));
  fs::remove(marker);
}

TEST_F(ProcessTest, AChildInheritsOnlyItsThreeStandardHandles) {
  // An inheritable handle of this process that no start hands on: the write end of a pipe whose
  // read end shows whether a child wrote to it.
  for (const bool released : {false, true}) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const std::vector<std::string> args = {
        "leak", std::to_string(reinterpret_cast<std::uintptr_t>(write_end))};
    if (released) {
      ASSERT_TRUE(qs::win::start_released(runtime_, child_path(), args).ok());
    } else {
      auto r = run(child_path(), args);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value().exit_status, 0u);
    }
    // With our end closed the read ends at once, or, had a child inherited it, once that child
    // has written and ended.
    ::CloseHandle(write_end);
    char buf[16];
    DWORD n = 0;
    (void)::ReadFile(read_end, buf, sizeof buf, &n, nullptr);
    EXPECT_EQ(std::string(buf, n), "") << (released ? "released" : "run");
    ::CloseHandle(read_end);
  }
}

TEST(OutputPipe, ANameAnotherPipeHoldsIsRetriedBoundedlyThenTheSystemsError) {
  const std::wstring taken = qs::win::next_pipe_name();
  auto holder = qs::win::make_output_pipe([&] { return taken; });
  ASSERT_TRUE(holder.ok()) << qs::win::os_error_display(holder.error().value());

  int asked = 0;
  auto refused = qs::win::make_output_pipe([&] {
    ++asked;
    return taken;
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(asked, qs::win::kPipeNameAttempts);
  const int code = refused.error().value();
  EXPECT_TRUE(code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY) << code;
  EXPECT_EQ(qs::win::os_error_display(code),
            qs::win::os_error_message(code) + " (os error " + std::to_string(code) + ")");
  EXPECT_NE(qs::win::os_error_message(code).find_first_not_of(' '), std::string::npos);

  // A name that is free on a later try is taken.
  asked = 0;
  auto second =
      qs::win::make_output_pipe([&] { return asked++ == 0 ? taken : qs::win::next_pipe_name(); });
  ASSERT_TRUE(second.ok()) << qs::win::os_error_display(second.error().value());
  EXPECT_EQ(asked, 2);
}

TEST(StartReleased, StartsTheProgramAndDoesNotWaitForIt) {
  qs::rt::Runtime runtime{1, 1};
  // The child creates a file a while after it starts: the call has returned long before.
  const fs::path marker =
      fs::temp_directory_path() / (L"qs-start-" + std::to_wstring(::GetCurrentProcessId()));
  fs::remove(marker);
  const auto started = qs::win::start_released(runtime, child_path(),
                                               {"later", "1000", qs::win::path_to_utf8(marker)});
  ASSERT_TRUE(started.ok()) << qs::win::os_error_display(started.error().value());
  EXPECT_GT(started.value(), 0);
  EXPECT_FALSE(fs::exists(marker));
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) ::Sleep(50);
  EXPECT_TRUE(fs::exists(marker));
  fs::remove(marker);
}

TEST(StartReleased, AProgramThatCannotStartFailsWithTheWindowsCode) {
  qs::rt::Runtime runtime{1, 1};
  const auto r = qs::win::start_released(runtime, fs::temp_directory_path() / L"missing.exe");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().value(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
