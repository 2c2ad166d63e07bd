#include "src/commands/installer/run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/console_tap.hpp"
#include "src/commands/installer/questionnaire.hpp"
#include "src/commands/installer/standins.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// One captured crash report, holding the message, level and extra fields exactly as the command
// passed them to the hook.
struct Report {
  std::string message;
  qs::crash::Level level;
  qs::crash::ExtraFields extra;
};

// Builds all six choice fields set to `value`. `au` and `premiere_ccx` must be present for the
// arguments to decode, even though no installer switch comes from them.
json all_choices(bool value) {
  return {{"standalone", value}, {"vst2", value}, {"vst3", value},
          {"au", value},         {"aax", value},  {"premiere_ccx", value}};
}

class RunInstaller : public ::testing::Test {
 protected:
  RunInstaller() {
    setup->installer_path = [path = installer] { return path; };
    // The hook appends under `mutex` because `crash_reports()` reads the list from the test thread
    // and some tests call the command from a second thread.
    setup->crash = [this](std::string_view message, qs::crash::Level level,
                          const qs::crash::ExtraFields& extra) {
      std::lock_guard lock(mutex);
      reports.push_back({std::string(message), level, extra});
    };
    qs::installer::register_installer_command(t.table, setup);
    qs::testing::StandInHome::place("full_installer.py", installer);
  }

  qs::Answer run(json args) { return t.call("run_installer", std::move(args)); }
  qs::Answer run_with(json control,
                      json args = {{"choices", all_choices(true)}, {"persona", "composer"}}) {
    home.control(control);
    return run(std::move(args));
  }
  // The arguments the stand-in installer received, without its own path.
  std::vector<std::string> received_arguments() {
    auto calls = home.records("installer-calls.jsonl");
    if (calls.size() != 1) return {"calls: " + std::to_string(calls.size())};
    auto argv = calls[0]["argv"].get<std::vector<std::string>>();
    return {argv.begin() + 1, argv.end()};
  }
  std::vector<json> progress_events() {
    std::vector<json> out;
    for (const auto& e : t.app->named("installer-progress")) out.push_back(e.payload);
    return out;
  }
  std::vector<Report> crash_reports() {
    std::lock_guard lock(mutex);
    // Returned by copy under the lock, so the caller never reads the list while the hook appends
    // to it.
    return reports;
  }
  fs::path questionnaire() const {
    return home / "config" / "Quarro" / "Quarro Studio" / "questionnaire.json";
  }

  qs::testing::StandInHome home;
  qs::testing::TableHarness t;
  fs::path installer = home / "download" / "QuarroStudioInstaller.exe";
  // The log path is the installer's path with its extension replaced, as `log_path_for` computes.
  fs::path log = home / "download" / "QuarroStudioInstaller.install.log";
  // Shared with every registered command, so tests that change `folder_base` or `lock_poll` after
  // construction rely on the command reading them at run time.
  std::shared_ptr<qs::installer::InstallerSetup> setup =
      std::make_shared<qs::installer::InstallerSetup>();
  std::mutex mutex;
  std::vector<Report> reports;
};

json progress(std::string phase, std::string message) {
  return {{"phase", phase}, {"message", message}};
}

// Only the last extension is replaced: "a.b.exe" keeps "a.b", and a name with no extension gets
// ".install.log" appended.
TEST(LogPath, ReplacesTheExtensionOfTheInstallerWithInstallLog) {
  EXPECT_EQ(qs::installer::log_path_for("/d/QuarroStudioInstaller.exe"),
            "/d/QuarroStudioInstaller.install.log");
  EXPECT_EQ(qs::installer::log_path_for("/d/setup"), "/d/setup.install.log");
  EXPECT_EQ(qs::installer::log_path_for("/d/a.b.exe"), "/d/a.b.install.log");
}

// Lines split at LF, with a stray CR before it and surrounding blanks, multi-byte spaces included,
// trimmed away; empty lines are dropped. A single byte that is not UTF-8 anywhere empties the
// whole result, not just its own line.
TEST(LogLines, KeepTheTrimmedNonEmptyLinesInOrder) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"\r\n  \r\n\tindented\t\r\n\r\n  last  ", {"indented", "last"}},
      {"a\r\r\nb", {"a", "b"}},
      {"\xC2\xA0nbsp\xE3\x80\x80\n", {"nbsp"}},
      {"valid\nbad \xFF byte\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(qs::installer::log_lines(c.bytes), c.lines) << c.bytes;
}

// The expected argv is three silent switches, `/LOG=` with the log path, then one 0/1 switch for
// each of standalone, vst2, vst3 and aax. `contentLocation` adds `/LibraryDir=` only when text
// remains after trimming, passed as one argument with its quotes and backslashes untouched.
TEST_F(RunInstaller, PassesTheChoicesAndTheContentLocationAsSeparateArguments) {
  const std::string base_log = "/LOG=" + log.string();
  const std::vector<std::string> all_off = {
      "/VERYSILENT",   "/SUPPRESSMSGBOXES", "/NORESTART", base_log,
      "/Standalone=0", "/VST2=0",           "/VST3=0",    "/AAX=0"};
  auto with = [&](std::vector<std::string> args, std::string extra) {
    args.push_back(std::move(extra));
    return args;
  };
  struct Case {
    std::string name;
    json args;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"all false", {{"choices", all_choices(false)}}, all_off},
      {"au and premiere_ccx never passed",
       {{"choices",
         {{"standalone", false},
          {"vst2", false},
          {"vst3", false},
          {"au", true},
          {"aax", false},
          {"premiere_ccx", true}}}},
       all_off},
      {"each switch from its own field",
       {{"choices",
         {{"standalone", true},
          {"vst2", false},
          {"vst3", true},
          {"au", false},
          {"aax", true},
          {"premiere_ccx", false}}}},
       {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", base_log, "/Standalone=1", "/VST2=0",
        "/VST3=1", "/AAX=1"}},
      {"content location null",
       {{"choices", all_choices(false)}, {"contentLocation", nullptr}},
       all_off},
      {"content location empty",
       {{"choices", all_choices(false)}, {"contentLocation", ""}},
       all_off},
      {"content location blank",
       {{"choices", all_choices(false)}, {"contentLocation", " \t\u3000 "}},
       all_off},
      {"content location trimmed",
       {{"choices", all_choices(false)}, {"contentLocation", "  D:\\My Sounds "}},
       with(all_off, "/LibraryDir=D:\\My Sounds")},
      {"quotes and backslashes",
       {{"choices", all_choices(false)}, {"contentLocation", "D:\\My \"Sounds\"\\ \\\\"}},
       with(all_off, "/LibraryDir=D:\\My \"Sounds\"\\ \\\\")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(home / "records" / "installer-calls.jsonl");
    qs::testing::StandInHome::place("full_installer.py", installer);
    const auto answer = run(c.args);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(received_arguments(), c.expected);
  }
}

// Exit codes 0 and 1 are success, with stderr ignored. Codes 2 and 5 are a cancellation with no
// report. Any other code is an error whose answer carries stderr in full and whose report carries
// the log lines joined by "\n" and the code. 3221225477 does not fit a signed 32-bit int, so it is
// shown as 3221225477 − 4294967296 = −1073741819.
TEST_F(RunInstaller, ClassifiesTheExitCodeAndReportsEachClassInItsOwnWay) {
  struct Case {
    std::uint32_t exit;
    std::string stderr_text;
    bool ok;
    std::string answer;  // the rejection text when not ok
    json last_event;
    std::vector<std::string> reports;
    std::string reported_code;
  };
  const std::vector<Case> cases = {
      {0, "", true, "", progress("complete", "Installation complete!"), {}, ""},
      {1, "ignored", true, "", progress("complete", "Installation complete!"), {}, ""},
      {2,
       "",
       false,
       "Install error: Installation cancelled by user",
       progress("cancelled", "Installation was cancelled."),
       {},
       ""},
      {5,
       "",
       false,
       "Install error: Installation cancelled by user",
       progress("cancelled", "Installation was cancelled."),
       {},
       ""},
      {3,
       "",
       false,
       "Install error: Installer failed with exit code 3: ",
       progress("error", "Installation failed (exit code 3)"),
       {"exe installer failed (exit code 3): "},
       "3"},
      {255,
       "disk full\n",
       false,
       "Install error: Installer failed with exit code 255: disk full\n",
       progress("error", "Installation failed (exit code 255)"),
       {"exe installer failed (exit code 255): disk full\n"},
       "255"},
      {3221225477u,
       "crashed",
       false,
       "Install error: Installer failed with exit code -1073741819: crashed",
       progress("error", "Installation failed (exit code -1073741819)"),
       {"exe installer failed (exit code -1073741819): crashed"},
       "-1073741819"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    // A fresh harness per case keeps events of earlier cases out of `names()` and `events()`. The
    // command is registered on it with the same `setup`.
    qs::testing::TableHarness fresh;
    reports.clear();
    fs::remove(questionnaire());
    qs::testing::StandInHome::place("full_installer.py", installer);
    home.control({{"installer_exit", c.exit},
                  {"installer_stderr", c.stderr_text},
                  {"installer_log_lines", {"first", "second"}}});
    qs::installer::register_installer_command(fresh.table, setup);
    const auto answer =
        fresh.call("run_installer", {{"choices", all_choices(true)}, {"persona", "composer"}});
    EXPECT_EQ(answer.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(answer.value, nullptr);
    } else {
      EXPECT_EQ(answer.value, c.answer);
    }
    // Every exit class sends the same four events, and only the last one differs between classes.
    EXPECT_EQ(fresh.app->names(),
              (std::vector<std::string>{"installer-progress", "installer-progress", "installer-log",
                                        "installer-progress"}));
    const auto events = fresh.app->events();
    // The first event is compared as raw text, which fixes its key order and compact form.
    EXPECT_EQ(events[0].text, R"({"phase":"installing","message":"Preparing installation..."})");
    EXPECT_EQ(events[1].payload, progress("installing", "Installing Quarro Studio..."));
    EXPECT_EQ(events[2].payload, json({"first", "second"}));
    EXPECT_EQ(events[3].payload, c.last_event);
    const auto sent = crash_reports();
    ASSERT_EQ(sent.size(), c.reports.size());
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].message, c.reports[0]);
      EXPECT_EQ(sent[0].level, qs::crash::Level::Error);
      EXPECT_EQ(sent[0].extra, (qs::crash::ExtraFields{{"installer_log", "first\nsecond"},
                                                       {"exit_code", c.reported_code}}));
    }
    // The questionnaire exists exactly when the run succeeded, while the package and its log are
    // removed in every class.
    EXPECT_EQ(fs::exists(questionnaire()), c.ok);
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_FALSE(fs::exists(log));
  }
}

TEST_F(RunInstaller, RelaysTheLogWithoutLineEndsBlankLinesOrSurroundingBlanks) {
  const auto answer = run_with(
      {{"installer_log_lines", {"  Setup started", "", "\tcopying files  ", "   ", "done"}}});
  EXPECT_TRUE(answer.ok);
  const auto logs = t.app->named("installer-log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].payload, json({"Setup started", "copying files", "done"}));
}

TEST_F(RunInstaller, AMissingLogIsRelayedAsAnEmptyListAndAnEmptyReportField) {
  // With no log file the event text is "[]" and the report's first field is `installer_log` with
  // an empty value. The answer ends at the colon because stderr is empty.
  const auto answer = run_with({{"installer_no_log", true}, {"installer_exit", 7}});
  EXPECT_EQ(answer.value, "Install error: Installer failed with exit code 7: ");
  ASSERT_EQ(t.app->named("installer-log").size(), 1u);
  EXPECT_EQ(t.app->named("installer-log")[0].text, "[]");
  ASSERT_EQ(crash_reports().size(), 1u);
  EXPECT_EQ(crash_reports()[0].extra[0],
            (std::pair<std::string, std::string>{"installer_log", ""}));
}

TEST_F(RunInstaller, ALogThatIsNotUtf8IsRelayedAsAnEmptyList) {
  // An installer of our own that leaves bytes that are not UTF-8 in its log.
  qs::testing::write_file(installer,
                          "#!/usr/bin/env python3\nimport sys\n"
                          "log = next(a[5:] for a in sys.argv if a.startswith('/LOG='))\n"
                          "open(log, 'wb').write(b'fine\\r\\nbad \\xff\\r\\n')\n");
  // `owner_all` gives the script its run bit, which `write_file` does not set.
  fs::permissions(installer, fs::perms::owner_all);
  EXPECT_TRUE(run({{"choices", all_choices(true)}}).ok);
  ASSERT_EQ(t.app->named("installer-log").size(), 1u);
  EXPECT_EQ(t.app->named("installer-log")[0].text, "[]");
  EXPECT_FALSE(fs::exists(log));
}

// 150 two-byte characters followed by 150 'x'. The first 256 characters are all 150 two-byte ones
// plus 106 'x', which is 406 bytes, so the report is cut by character rather than by byte. The
// answer keeps all 300 characters.
TEST_F(RunInstaller, ReportsTheFirst256CharactersOfStandardErrorAndAnswersAllOfIt) {
  std::string long_text;
  for (int i = 0; i < 150; ++i) long_text += "é";  // two bytes each
  for (int i = 0; i < 150; ++i) long_text += "x";
  std::string first_256;
  for (int i = 0; i < 150; ++i) first_256 += "é";
  first_256 += std::string(106, 'x');
  const auto answer = run_with({{"installer_exit", 9}, {"installer_stderr", long_text}});
  EXPECT_EQ(answer.value, "Install error: Installer failed with exit code 9: " + long_text);
  ASSERT_EQ(crash_reports().size(), 1u);
  EXPECT_EQ(crash_reports()[0].message, "exe installer failed (exit code 9): " + first_256);
}

TEST_F(RunInstaller, WithoutThePackageReportsItAndSendsNoEvent) {
  // Without the package the run fails before sending any event, and it sends one report at Error
  // level.
  fs::remove(installer);
  const auto answer = run({{"choices", all_choices(true)}});
  EXPECT_EQ(answer.value, "Install error: Installer package not found. Download may have failed.");
  EXPECT_TRUE(t.app->events().empty());
  ASSERT_EQ(crash_reports().size(), 1u);
  EXPECT_EQ(crash_reports()[0].message, "installer failed: package not found");
  EXPECT_EQ(crash_reports()[0].level, qs::crash::Level::Error);
}

TEST_F(RunInstaller, AStartTheSystemRefusesIsAnIoErrorAndRemovesNothing) {
  // A folder where the package should be exists, and cannot be started.
  fs::remove(installer);
  // A directory at the package path makes the start fail with os error 13 after the two installing
  // events. Neither the directory nor the earlier log is removed, and no report is sent.
  fs::create_directories(installer);
  qs::testing::write_file(log, "an earlier log");
  const auto answer = run({{"choices", all_choices(true)}});
  EXPECT_EQ(answer.value, "IO error: Permission denied (os error 13)");
  EXPECT_EQ(t.app->names(), (std::vector<std::string>{"installer-progress", "installer-progress"}));
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(crash_reports().empty());
}

TEST_F(RunInstaller, InASharedBaseRunsOnlyFromAFolderPrivateToThisUser) {
  // The base of a user with no home is "/tmp": a folder there that another user made, or that
  // others can write, may hold their program in the package's place.
  setup->folder_base = [] { return qs::download::FolderBase::Shared; };
  const fs::path folder = installer.parent_path();
  // The folder is made writable by everyone and handed to another owner id, so the check must
  // refuse it before any event, call or lock file.
  fs::permissions(folder, fs::perms::all);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  const auto refused = run({{"choices", all_choices(true)}});
  EXPECT_EQ(refused.value,
            "IO error: the download folder is not private to this user: " + folder.string());
  EXPECT_TRUE(t.app->events().empty());
  EXPECT_TRUE(home.records("installer-calls.jsonl").empty());
  EXPECT_TRUE(crash_reports().empty());
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_FALSE(fs::exists(qs::download::lock_path_for(installer)));

  // The user's own folder that only its owner can write is made private and the run goes on.
  ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const auto ran = run({{"choices", all_choices(true)}});
  EXPECT_TRUE(ran.ok) << ran.value;
  EXPECT_EQ(home.records("installer-calls.jsonl").size(), 1u);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
}

TEST_F(RunInstaller, APackageWithoutItsRunBitIsMadeRunnableAndRuns) {
  // Restored from a backup, or placed by hand: readable, not runnable.
  for (const auto mode : {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read,
                          fs::perms::owner_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    qs::testing::StandInHome::place("full_installer.py", installer);
    fs::permissions(installer, mode);
    std::error_code ignored;
    fs::remove(home / "records" / "installer-calls.jsonl", ignored);
    const auto answer = run({{"choices", all_choices(true)}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(home.records("installer-calls.jsonl").size(), 1u);
  }
}

TEST_F(RunInstaller, ARunWaitsForAnotherProcessHoldingThePackageAndHoldsItWhileItRuns) {
  // A short poll interval lets the waiting run notice the released lock quickly.
  setup->lock_poll = 20ms;
  const std::string lock_file = qs::download::lock_path_for(installer).string();
  // Another installer process holds the package until its standard input is closed.
  const fs::path holding = home / "holding";
  // `flock` takes the lock file in another process, touches `holding` once it holds the lock, then
  // waits on stdin until `pclose` closes it.
  FILE* holder = ::popen(
      ("flock " + lock_file + " sh -c 'touch " + holding.string() + "; cat >/dev/null'").c_str(),
      "w");
  ASSERT_NE(holder, nullptr);
  // Up to 3000 × 10 ms, which is 30 s, for the holder to take the lock.
  for (int i = 0; i < 3000 && !fs::exists(holding); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(holding));
  home.control({{"installer_sleep", 3.0}});
  std::future<qs::Answer> running;
  bool waited = false;
  {
    // The tap captures console output only within this scope, and `wait_for` returns whether the
    // waiting line appeared within 30 s.
    qs::testing::ConsoleTap console;
    running = std::async(std::launch::async, [&] { return run({{"choices", all_choices(true)}}); });
    waited = console.wait_for("[RUDU-INSTALLER] Waiting for another installer to finish with: " +
                                  installer.string() + "\n",
                              30s);
  }
  // It has found the package held and waits: nothing has started while the other process holds it.
  EXPECT_TRUE(waited) << "the run did not wait";
  EXPECT_TRUE(home.records("installer-calls.jsonl").empty());
  EXPECT_TRUE(t.app->events().empty());
  // Closing stdin ends `cat` and with it the holder, which releases the lock and lets the run take
  // it.
  EXPECT_EQ(::pclose(holder), 0);
  // Once it has the package, no other process can take it until the run has ended.
  for (int i = 0; i < 3000 && home.records("installer-calls.jsonl").empty(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(home.records("installer-calls.jsonl").size(), 1u);
  EXPECT_NE(std::system(("flock -n " + lock_file + " true").c_str()), 0);
  EXPECT_TRUE(running.get().ok);
  EXPECT_EQ(std::system(("flock -n " + lock_file + " true").c_str()), 0);
}

TEST_F(RunInstaller, AContentLocationHoldingANulIsAnIoErrorAndStartsNothing) {
  // Cut at the NUL, the installer would get "/LibraryDir=D:\Lib" and answer success.
  qs::testing::write_file(log, "an earlier log");
  const auto answer =
      run({{"choices", all_choices(true)}, {"contentLocation", std::string("D:\\Lib\0rest", 11)}});
  EXPECT_EQ(answer.value, "IO error: Invalid argument (os error 22)");
  EXPECT_TRUE(home.records("installer-calls.jsonl").empty());
  EXPECT_EQ(t.app->names(), (std::vector<std::string>{"installer-progress", "installer-progress"}));
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(crash_reports().empty());
}

TEST_F(RunInstaller, ACallWhileARunGoesOnIsRefusedAndLeavesTheRunAlone) {
  home.control({{"installer_sleep", 1.5}});
  auto first = std::async(std::launch::async, [&] {
    return run({{"choices", all_choices(true)}});
  });
  // The first run has started once the stand-in has recorded its call.
  for (int i = 0; i < 500 && home.records("installer-calls.jsonl").empty(); ++i)
    std::this_thread::sleep_for(10ms);
  const auto second = run({{"choices", all_choices(true)}});
  EXPECT_EQ(second.value, "Install error: The installer is already running");
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(first.get().ok);
  EXPECT_EQ(home.records("installer-calls.jsonl").size(), 1u);
  // Once it has ended, a new call runs again (here: the package is gone, as after every run).
  EXPECT_EQ(run({{"choices", all_choices(true)}}).value,
            "Install error: Installer package not found. Download may have failed.");
}

// Each case is refused with the decoder's message naming the argument, before any event, installer
// call or removal of the package. A five-element array is measured against the six fields of the
// choices.
TEST_F(RunInstaller, UndecodableArgumentsAreRefusedBeforeAnythingStarts) {
  json missing_aax = all_choices(true);
  missing_aax.erase("aax");
  struct Case {
    json args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {json::object(),
       "invalid args `choices` for command `run_installer`: command run_installer missing required "
       "key choices"},
      {{{"choices", missing_aax}},
       "invalid args `choices` for command `run_installer`: missing field `aax`"},
      {{{"choices", {true, true, true, true, true}}},
       "invalid args `choices` for command `run_installer`: invalid length 5, expected struct "
       "InstallChoices with 6 "
       "elements"},
      {{{"choices", all_choices(true)}, {"contentLocation", 5}},
       "invalid args `contentLocation` for command `run_installer`: invalid type: integer `5`, "
       "expected a string"},
      {{{"choices", all_choices(true)}, {"persona", false}},
       "invalid args `persona` for command `run_installer`: invalid type: boolean `false`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    const auto answer = run(c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.text);
  }
  EXPECT_TRUE(t.app->events().empty());
  EXPECT_TRUE(home.records("installer-calls.jsonl").empty());
  EXPECT_TRUE(fs::exists(installer));
}

TEST_F(RunInstaller, ASuccessWithoutPersonaWritesNoQuestionnaire) {
  // A success without a persona writes no questionnaire and does not create its folder.
  EXPECT_TRUE(run({{"choices", all_choices(true)}}).ok);
  EXPECT_FALSE(fs::exists(questionnaire().parent_path()));
  EXPECT_EQ(progress_events().back(), progress("complete", "Installation complete!"));
}

TEST_F(RunInstaller, TheInstalledApplicationStandsAtItsWindowsPath) {
  EXPECT_TRUE(run({{"choices", all_choices(true)}}).ok);
  EXPECT_TRUE(fs::exists(home.drive('c') / "Program Files/Quarro/Quarro Studio/QuarroStudio.exe"));
}

// Files of the run that are not regular files: a pipe or a link that the installer left as its
// log, or that stands where the questionnaire goes. The run reads nothing through them, never
// waits on them, and ends as it would have.
TEST_F(RunInstaller, ALogThatIsNotARegularFileIsRelayedAsAnEmptyListAndTheRunCompletes) {
  // The victim holds lines the run must neither relay nor change. In the link row the script
  // replaces its log with a link to the victim.
  const fs::path victim = home / "victim.log";
  qs::testing::write_file(victim, "someone else's lines\r\n");
  struct Row {
    const char* name;
    json control;
    std::string installer_script;  // empty: the stand-in
  };
  const Row rows[] = {
      {"fifo", {{"installer_log_fifo", true}}, ""},
      {"link_to_a_file", json::object(),
       "#!/usr/bin/env python3\nimport os, sys\n"
       "log = next(a[5:] for a in sys.argv if a.startswith('/LOG='))\n"
       "os.symlink('" +
           victim.string() + "', log)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Events accumulate over rows, so only those after this count belong to the current row.
    const std::size_t before = t.app->events().size();
    if (row.installer_script.empty()) {
      qs::testing::StandInHome::place("full_installer.py", installer);
    } else {
      qs::testing::write_file(installer, row.installer_script);
      fs::permissions(installer, fs::perms::owner_all);
    }
    const auto answer = run_with(row.control);
    EXPECT_TRUE(answer.ok) << answer.value;
    const auto events = t.app->events();
    std::vector<std::string> texts;
    for (std::size_t i = before; i < events.size(); ++i)
      texts.push_back(events[i].name + " " + events[i].text);
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{
            R"(installer-progress {"phase":"installing","message":"Preparing installation..."})",
            R"(installer-progress {"phase":"installing","message":"Installing Quarro Studio..."})",
            "installer-log []",
            R"(installer-progress {"phase":"complete","message":"Installation complete!"})"}));
    // `symlink_status` checks the entries themselves, so a dangling or leftover link would still
    // count as present. Both the log and the package must be gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(log)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(installer)));
    EXPECT_EQ(qs::testing::read_file(victim), "someone else's lines\r\n");
  }
}

// A pipe or a link to the victim stands at the questionnaire path. The run must answer ok with
// null, send its three progress events, and leave both the entry's type and the victim's text as
// they were.
TEST_F(RunInstaller, AQuestionnairePathThatIsNotARegularFileIsLeftAloneAndTheRunCompletes) {
  const fs::path victim = home / "victim.json";
  struct Row {
    const char* name;
    bool fifo;  // else a link to the victim
  };
  for (const Row row : {Row{"fifo", true}, Row{"link_to_a_file", false}}) {
    SCOPED_TRACE(row.name);
    const std::size_t before = progress_events().size();
    qs::testing::StandInHome::place("full_installer.py", installer);
    qs::testing::write_file(victim, "kept");
    fs::create_directories(questionnaire().parent_path());
    fs::remove(questionnaire());
    if (row.fifo) {
      // The pipe has no reader, so a run that opened it for writing would block here rather than
      // complete.
      ASSERT_EQ(::mkfifo(questionnaire().c_str(), 0666), 0);
    } else {
      fs::create_symlink(victim, questionnaire());
    }
    const auto answer = run_with(json::object());
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(progress_events().size(), before + 3);
    EXPECT_EQ(progress_events().back(), progress("complete", "Installation complete!"));
    EXPECT_EQ(fs::symlink_status(questionnaire()).type(),
              row.fifo ? fs::file_type::fifo : fs::file_type::symlink);
    EXPECT_EQ(qs::testing::read_file(victim), "kept");
  }
}

}  // namespace
