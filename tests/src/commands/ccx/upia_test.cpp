#include "src/commands/ccx/upia.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/commands/installer/standins.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using qs::testing::StandInHome;

// The two path tails tried under each program-files folder; with both folders that makes four
// candidates, and the remote-components tail under ProgramFiles is tried first.
constexpr const char* kRemoteRest =
    "Common Files/Adobe/Adobe Desktop Common/RemoteComponents/UPI/UnifiedPluginInstallerAgent/"
    "UnifiedPluginInstallerAgent.exe";
constexpr const char* kUpiRest =
    "Common Files/Adobe/Adobe Desktop "
    "Common/UPI/UnifiedPluginInstallerAgent/UnifiedPluginInstallerAgent.exe";

// Whether a process runs whose command line names `program`.
bool running(const fs::path& program) {
  // Matches a substring of the raw cmdline, whose arguments are NUL-separated, so the path counts
  // whether it is the program itself or an argument of an interpreter running it.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = qs::testing::read_file(entry.path() / "cmdline");
    if (cmdline.find(program.string()) != std::string::npos) return true;
  }
  return false;
}

class InstallCcx : public ::testing::Test {
 protected:
  InstallCcx()
      : program_files_("ProgramFiles", "D:\\pf"),
        program_files_x86_("ProgramFiles(x86)", "D:\\pf86") {
    // The 30 s download wait is far beyond any wake-up the waiting tests send; tests shorten it or
    // the 20 s run limit where they need a deadline to pass.
    setup->download_wait = 30s;
    setup->list_pause = 10ms;
    setup->run_limit = 20s;
    // Captures the path by value, so the lambda keeps its own copy; a test may swap in a different
    // lambda.
    setup->package_path = [p = package] { return p; };
    // The commands receive the same shared setup, so later changes to its fields in a test reach
    // the next call.
    qs::ccx::register_upia_commands(t.table, setup);
    // A package on disk plus a ready status let install_ccx pass the download checks unless a test
    // changes either.
    qs::testing::write_file(package, "package bytes");
    qs::set_ccx_status(t.ccx, qs::CcxReady{});
  }

  // Where the agent under a program-files folder of drive D: lies on this machine.
  fs::path agent_at(std::string_view program_files, std::string_view rest) const {
    return home.drive('d') / program_files / rest;
  }
  fs::path place_agent() const {
    const fs::path agent = agent_at("pf", kRemoteRest);
    StandInHome::place("upia_agent.py", agent);
    return agent;
  }
  // The call with the console lines it printed.
  std::pair<qs::Answer, std::string> install() {
    ::testing::internal::CaptureStdout();
    auto answer = t.call("install_ccx");
    return {std::move(answer), ::testing::internal::GetCapturedStdout()};
  }
  std::vector<std::vector<std::string>> agent_calls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : home.records("agent-calls.jsonl")) {
      auto argv = r["argv"].get<std::vector<std::string>>();
      // Drops argv[0], the agent path, so each call compares as its arguments alone, e.g.
      // {"/install", package}.
      out.emplace_back(argv.begin() + 1, argv.end());
    }
    return out;
  }
  std::vector<std::string> progress_texts() const {
    std::vector<std::string> out;
    for (const auto& e : t.app->named("ccx-install-progress"))
      out.push_back(e.payload.get<std::string>());
    return out;
  }

  StandInHome home;
  qs::testing::ScopedEnv program_files_;
  qs::testing::ScopedEnv program_files_x86_;
  qs::testing::TableHarness t;
  fs::path package = home / "download" / "QuarroStudio-FRS.ccx";
  std::shared_ptr<qs::ccx::UpiaSetup> setup = std::make_shared<qs::ccx::UpiaSetup>();
  // The arguments of every listing call the install makes after the agent's install run.
  const std::vector<std::string> kList = {"/list", "all"};
};

// One install run, one listing that shows the name, four progress texts in order, and a completion
// event with a null payload as the last event.
TEST_F(InstallCcx, InstallsThroughTheAgentAndConfirmsTheRegistration) {
  place_agent();
  const auto [answer, console] = install();
  EXPECT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(progress_texts(),
            (std::vector<std::string>{"Locating Adobe UPIA...", "Installing to Premiere Pro...",
                                      "Waiting for Adobe plugin registration...",
                                      "Verified Adobe plugin registration."}));
  EXPECT_EQ(t.app->names().back(), "ccx-install-complete");
  EXPECT_EQ(t.app->named("ccx-install-complete")[0].text, "null");
  EXPECT_EQ(agent_calls(),
            (std::vector<std::vector<std::string>>{{"/install", package.string()}, kList}));
  // Exit codes print as Some(0), the install's stdout is logged before the listing's, and the
  // success line comes last.
  EXPECT_EQ(
      console,
      "[RUDU-INSTALLER] UPIA install exit code: Some(0)\n"
      "[RUDU-INSTALLER] UPIA install stdout: Installing " +
          package.string() +
          "\nExtension installed successfully. status = 0\n"
          "[RUDU-INSTALLER] UPIA list exit code: Some(0)\n"
          "[RUDU-INSTALLER] UPIA list stdout: 1 extension(s) installed\nQuarro Framesong 1.0.0\n"
          "[RUDU-INSTALLER] CCX installed via UPIA\n");
}

// A download that was never requested or has failed answers an error at once: no event is emitted,
// not even the first progress text, and the agent is not run.
TEST_F(InstallCcx, AnswersTheDownloadsEndWithoutRunningTheAgent) {
  place_agent();
  struct Case {
    qs::CcxDownloadStatus status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {qs::CcxNotRequested{}, "Install error: Premiere Pro extension download was not started"},
      {qs::CcxFailed{"Download error: HTTP 404"},
       "Install error: Premiere Pro extension download failed: Download error: HTTP 404"},
  };
  for (const auto& c : cases) {
    qs::set_ccx_status(t.ccx, c.status);
    // Both cases share one fixture, so the final checks cover events and calls from both runs.
    EXPECT_EQ(install().first.value, c.text);
  }
  EXPECT_TRUE(t.app->events().empty());
  EXPECT_TRUE(agent_calls().empty());
}

// The status never changes, so the 300 ms wait runs out and the call errors before any agent run.
TEST_F(InstallCcx, AStatusStillPendingAtTheDeadlineEndsTheWait) {
  place_agent();
  setup->download_wait = 300ms;
  qs::set_ccx_status(t.ccx, qs::CcxPending{});
  EXPECT_EQ(install().first.value,
            "Install error: Premiere Pro extension download did not finish in time");
  EXPECT_TRUE(agent_calls().empty());
}

TEST_F(InstallCcx, AChangeWhileItWaitsWakesIt) {
  place_agent();
  struct Case {
    qs::CcxDownloadStatus status;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {qs::CcxReady{}, true, ""},
      {qs::CcxFailed{"Download error: gone"}, false,
       "Install error: Premiere Pro extension download failed: Download error: gone"},
  };
  // Each case resets to pending first, so the second case waits again instead of seeing the first
  // case's ready status.
  for (const auto& c : cases) {
    qs::set_ccx_status(t.ccx, qs::CcxPending{});
    // Wakes the waiter a few times with nothing new, then sets the end; the deadline of 30 s is
    // far beyond, so only a wake-up ends the wait.
    std::thread setter([&] {
      for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(50ms);
        qs::set_ccx_status(t.ccx, qs::CcxPending{});
      }
      qs::set_ccx_status(t.ccx, c.status);
    });
    // Blocks until the setter's final status wakes the waiter; the join follows, so the thread
    // never outlives this iteration's c.
    const auto answer = install().first;
    setter.join();
    EXPECT_EQ(answer.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(answer.value, c.text);
    }
  }
}

TEST_F(InstallCcx, FindsTheNameOnTheSecondListingAfterOnePause) {
  place_agent();
  // A lag of 1 makes the first listing omit the name; the command pauses list_pause and lists
  // again, giving two listing calls.
  home.control({{"agent_list_lag", 1}});
  const auto [answer, console] = install();
  EXPECT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(agent_calls(),
            (std::vector<std::vector<std::string>>{{"/install", package.string()}, kList, kList}));
}

TEST_F(InstallCcx, FiveListingsWithoutTheNameFailWithTheInstallOutput) {
  place_agent();
  // A lag of 10 outlasts the five listings tried, so the name never shows and the calls are one
  // install plus five listings, six in all.
  home.control({{"agent_list_lag", 10}});
  const auto [answer, console] = install();
  // The error appends the install's stdout with its final newline trimmed.
  EXPECT_EQ(answer.value,
            "Install error: UPIA finished but Adobe plugin registration did not show the "
            "extension.\nInstalling " +
                package.string() + "\nExtension installed successfully. status = 0");
  EXPECT_EQ(agent_calls().size(), 6u);
  EXPECT_NE(
      console.find(
          "[RUDU-INSTALLER] UPIA list did not contain 'Quarro Framesong' after 5 attempt(s). Last "
          "stdout: 0 extension(s) installed\n"),
      std::string::npos);
  // A failed registration emits no completion event.
  EXPECT_EQ(t.app->named("ccx-install-complete").size(), 0u);
}

TEST_F(InstallCcx, AFailingAgentRunEndsTheCallWithBothOutputs) {
  place_agent();
  struct Case {
    std::string mode;
    std::string text;
    std::size_t calls;
  };
  // The message joins stderr, a newline and stdout, so an empty side shows as an empty part: fail
  // gives stderr then "\n\n", marker gives a leading "\n" before stdout. list_fail passes the
  // install and fails the listing.
  const std::vector<Case> cases = {
      {"fail",
       "Install error: UPIA installation failed: Installation failed: the package could not be "
       "opened\n\n",
       1},
      {"marker",
       "Install error: UPIA installation failed: \nInstalling " + package.string() +
           "\nInstallation failed. status = -402\n",
       1},
      {"stderr_marker",
       "Install error: UPIA installation failed: Installation failed. status = -402\n\n"
       "Installing " +
           package.string() + "\n",
       1},
      {"list_fail",
       "Install error: UPIA list failed: Listing failed: the plugin database is locked\n\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The records file is removed per case, so the count holds only that case's runs; list_fail
    // counts two, the install and one listing.
    fs::remove(home / "records" / "agent-calls.jsonl");
    home.control({{"agent_mode", c.mode}});
    EXPECT_EQ(install().first.value, c.text);
    EXPECT_EQ(agent_calls().size(), c.calls);
  }
}

TEST_F(InstallCcx, AHungAgentIsStoppedAtItsTimeLimit) {
  const fs::path agent = place_agent();
  home.control({{"agent_mode", "hang"}});
  // The limit counts from the start of the agent, which records its call only once its
  // interpreter is up: on a loaded machine that can take longer than the limit, and an agent
  // stopped before it recorded shows nothing of a hung one. Such a run is made again with twice
  // the limit, until the agent has recorded its call before it was stopped.
  for (std::chrono::seconds limit = 2s;; limit *= 2) {
    SCOPED_TRACE("limit " + std::to_string(limit.count()) + " s");
    fs::remove(home / "records" / "agent-calls.jsonl");
    setup->run_limit = limit;
    EXPECT_EQ(
        install().first.value,
        "Install error: failed to run UPIA: the agent did not finish in time and was stopped");
    // Nothing of the agent is left running.
    EXPECT_FALSE(running(agent));
    // Doubling from 2 s stops at 128 s, so a machine that never records ends the loop; the final
    // check then fails instead of looping forever.
    if (!agent_calls().empty() || limit >= 128s) break;
  }
  EXPECT_EQ(agent_calls(), (std::vector<std::vector<std::string>>{{"/install", package.string()}}));
}

TEST_F(InstallCcx, APackagePathHoldingANulStartsNoAgent) {
  // Cut at the NUL the path names the real package, which the agent would install.
  place_agent();
  // The path holds a NUL then "x"; the command refuses it with the system's invalid-argument text
  // before any agent starts.
  setup->package_path = [p = package] { return fs::path(p.string() + std::string(1, '\0') + "x"); };
  EXPECT_EQ(install().first.value,
            "Install error: failed to run UPIA: Invalid argument (os error 22)");
  EXPECT_TRUE(agent_calls().empty());
}

TEST_F(InstallCcx, AnAgentThatCannotBeStartedIsReportedWithTheSystemsText) {
  fs::create_directories(agent_at("pf", kRemoteRest));  // a folder where the program should be
  // Starting a folder as a program fails, and the error carries the system's text and code.
  EXPECT_EQ(install().first.value,
            "Install error: failed to run UPIA: Permission denied (os error 13)");
}

TEST_F(InstallCcx, AMissingPackageOrAgentIsReportedBeforeAnyRun) {
  // With no agent placed, the search fails right after the first progress text.
  EXPECT_EQ(install().first.value,
            "Install error: Adobe UPIA not found — ensure Adobe Creative Cloud is installed");
  EXPECT_EQ(progress_texts(), std::vector<std::string>{"Locating Adobe UPIA..."});
  place_agent();
  // With the agent present but the package gone, the package check fails, still before any run.
  fs::remove(package);
  EXPECT_EQ(install().first.value, "Install error: CCX file not found after download completed");
  EXPECT_TRUE(agent_calls().empty());
}

TEST_F(InstallCcx, LooksForTheAgentAtTheFourPlacesInOrder) {
  // Each placement adds a candidate earlier in the order, and find_upia switches to it, proving
  // the order from last to first: x86 plain tail, x86 remote, ProgramFiles plain, ProgramFiles
  // remote.
  EXPECT_FALSE(t.call("check_upia_available").value.get<bool>());
  StandInHome::place("upia_agent.py", agent_at("pf86", kUpiRest));
  EXPECT_TRUE(t.call("check_upia_available").value.get<bool>());
  EXPECT_EQ(qs::ccx::find_upia().value(), agent_at("pf86", kUpiRest));
  StandInHome::place("upia_agent.py", agent_at("pf86", kRemoteRest));
  EXPECT_EQ(qs::ccx::find_upia().value(), agent_at("pf86", kRemoteRest));
  StandInHome::place("upia_agent.py", agent_at("pf", kUpiRest));
  EXPECT_EQ(qs::ccx::find_upia().value(), agent_at("pf", kUpiRest));
  StandInHome::place("upia_agent.py", agent_at("pf", kRemoteRest));
  EXPECT_EQ(qs::ccx::find_upia().value(), agent_at("pf", kRemoteRest));
}

TEST_F(InstallCcx, WithoutTheVariablesTheAgentIsFoundUnderTheDefaultDrive) {
  qs::testing::ScopedEnv no_x64("ProgramFiles", nullptr);
  qs::testing::ScopedEnv no_x86("ProgramFiles(x86)", nullptr);
  // Without the variables the folders default to C:\Program Files and C:\Program Files (x86);
  // index 0 is the remote tail under the first, index 3 the plain tail under the second.
  EXPECT_EQ(qs::ccx::upia_candidates()[0],
            "C:\\Program Files\\Common Files\\Adobe\\Adobe Desktop Common\\RemoteComponents\\UPI\\"
            "UnifiedPluginInstallerAgent\\UnifiedPluginInstallerAgent.exe");
  EXPECT_EQ(qs::ccx::upia_candidates()[3],
            "C:\\Program Files (x86)\\Common Files\\Adobe\\Adobe Desktop "
            "Common\\UPI\\UnifiedPluginInstallerAgent\\"
            "UnifiedPluginInstallerAgent.exe");
  const fs::path agent = home.drive('c') / "Program Files" / kRemoteRest;
  StandInHome::place("upia_agent.py", agent);
  EXPECT_EQ(qs::ccx::find_upia().value(), agent);
  EXPECT_TRUE(install().first.ok);
}

}  // namespace
