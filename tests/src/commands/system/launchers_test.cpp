#include "src/commands/system/launchers.hpp"

#include <gtest/gtest.h>
#include <signal.h>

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

// A program that records which path it was started as, and lingers a little.
constexpr const char* kRecordingProgram =
    "#!/usr/bin/env python3\n"
    "import json, os, sys, time\n"
    "with open(os.path.join(os.environ['QS_STANDIN_RECORD_DIR'], 'app-started.jsonl'), 'a') as f:\n"
    "    f.write(json.dumps({'argv': sys.argv, 'pid': os.getpid()}) + '\\n')\n"
    "time.sleep(1)\n";

class Launchers : public ::testing::Test {
 protected:
  Launchers() : program_files_("ProgramFiles", "D:\\Programs") {
    qs::system::register_launcher_commands(t.table);
  }

  fs::path adobe() const { return home.drive('d') / "Programs/Adobe"; }
  fs::path app() const {
    return home.drive('c') / "Program Files/Quarro/Quarro Studio/QuarroStudio.exe";
  }

  static void put_program(const fs::path& at) {
    qs::testing::write_file(at, kRecordingProgram);
    fs::permissions(at, fs::perms::owner_all);
  }
  // The records of started programs, waiting until `count` have arrived.
  std::vector<json> started(std::size_t count) const {
    for (int i = 0; i < 3000 && home.records("app-started.jsonl").size() < count; ++i)
      std::this_thread::sleep_for(10ms);
    return home.records("app-started.jsonl");
  }

  StandInHome home;
  qs::testing::ScopedEnv program_files_;
  qs::testing::TableHarness t;
};

TEST_F(Launchers, PremiereIsTakenFromTheGreatestFolderNameInByteOrderThatHoldsIt) {
  struct Case {
    std::vector<std::string> with_executable;
    std::vector<std::string> without_executable;
    std::string started;
  };
  const std::vector<Case> cases = {
      {{"Adobe Premiere Pro 2023", "Adobe Premiere Pro 2024"}, {}, "Adobe Premiere Pro 2024"},
      {{"Adobe Premiere Pro 2024"}, {"Adobe Premiere Pro 2025"}, "Adobe Premiere Pro 2024"},
      {{"Adobe Premiere Pro 2025", "Adobe Premiere Pro CC 2019"}, {}, "Adobe Premiere Pro CC 2019"},
      {{"Adobe Premiere Pro 2024", "Adobe Premiere Pro 2024 (Beta)"},
       {},
       "Adobe Premiere Pro 2024 (Beta)"},
      {{"Adobe Premiere Pro", "adobe premiere pro 2030", "Adobe Premiere Rush"},
       {},
       "Adobe Premiere Pro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started);
    fs::remove_all(adobe());
    fs::remove(home / "records" / "app-started.jsonl");
    for (const auto& name : c.with_executable)
      put_program(adobe() / name / "Adobe Premiere Pro.exe");
    for (const auto& name : c.without_executable) fs::create_directories(adobe() / name);
    // An entry named like the executable directly under the Adobe folder holds nothing to start.
    qs::testing::write_file(adobe() / "Adobe Premiere Pro.exe", "not a folder");
    const auto answer = t.call("launch_premiere");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    const auto records = started(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["argv"],
              json({(adobe() / c.started / "Adobe Premiere Pro.exe").string()}));
  }
}

TEST_F(Launchers, NothingToStartIsAnsweredWithNull) {
  EXPECT_EQ(t.call("launch_app").value, nullptr);
  EXPECT_EQ(t.call("launch_premiere").value, nullptr);  // no Adobe folder
  fs::create_directories(adobe() / "Adobe Premiere Pro 2024");
  // The executable's name in a folder of another program is not Premiere.
  put_program(adobe() / "Adobe Photoshop 2024" / "Adobe Premiere Pro.exe");
  EXPECT_EQ(t.call("launch_premiere").value, nullptr);  // a folder without the executable
  // Something that does start, after them: once it has recorded and ended (it lingers a second),
  // a program that one of the calls before had started, earlier, has recorded too.
  put_program(app());
  EXPECT_EQ(t.call("launch_app").value, nullptr);
  const auto first = started(1);
  ASSERT_FALSE(first.empty());
  const fs::path first_process = "/proc/" + std::to_string(first[0]["pid"].get<int>());
  for (int i = 0; i < 3000 && fs::exists(first_process); ++i) std::this_thread::sleep_for(10ms);
  const auto records = home.records("app-started.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["argv"], json({app().string()}));
}

TEST_F(Launchers, AnExecutableTheSystemRefusesIsAnIoError) {
  qs::testing::write_file(app(), "not a program");
  EXPECT_EQ(t.call("launch_app").value, "IO error: Permission denied (os error 13)");
  fs::permissions(app(), fs::perms::owner_all);
  EXPECT_EQ(t.call("launch_app").value, "IO error: Exec format error (os error 8)");
  qs::testing::write_file(adobe() / "Adobe Premiere Pro 2024" / "Adobe Premiere Pro.exe",
                          "not a program");
  EXPECT_EQ(t.call("launch_premiere").value, "IO error: Permission denied (os error 13)");
}

TEST_F(Launchers, TheInstalledApplicationStartsAndKeepsRunningAfterTheAnswer) {
  // The stand-in installer puts the stand-in application in place, as a real run does.
  const fs::path installer = home / "download" / "QuarroStudioInstaller.exe";
  StandInHome::place("full_installer.py", installer);
  home.control({{"app_linger", 30}});
  ASSERT_EQ(std::system(installer.c_str()), 0);
  ASSERT_TRUE(fs::exists(app()));

  EXPECT_EQ(t.call("launch_app").value, nullptr);
  EXPECT_EQ(t.call("launch_app").value, nullptr);
  const auto records = started(2);
  ASSERT_EQ(records.size(), 2u);  // each call starts it anew
  for (const auto& r : records) {
    EXPECT_EQ(r["argv"], json({app().string()}));
    const int pid = r["pid"].get<int>();
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));
    ::kill(pid, SIGTERM);
  }
}

}  // namespace
