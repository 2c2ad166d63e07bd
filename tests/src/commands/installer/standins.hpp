// What the tests of the program-running commands share: the stand-in programs of demo/standins,
// their control file and records in a temporary folder, and calls through the command table.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/bounded.hpp"
#include "fixtures/drives.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "src/command_table.hpp"
#include "src/commands/download/recording_app.hpp"

namespace qs::testing {

inline const std::filesystem::path kStandIns = QS_STANDINS_DIR;

// A temporary home for one test: the known folders, the stand-ins' control file and records, and
// the build's settings that the stand-ins read.
class StandInHome {
 public:
  StandInHome()
      : data_("XDG_DATA_HOME", (dir_ / "data").string()),
        config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
        control_("QS_STANDIN_CONTROL", (dir_ / "control.json").string()),
        records_("QS_STANDIN_RECORD_DIR", (dir_ / "records").string()),
        settings_("QS_SETTINGS_JSON", QS_SETTINGS_JSON),
        standins_("QS_STANDINS_DIR", QS_STANDINS_DIR),
        drives_(program_drives(dir_ / "data")) {
    std::filesystem::create_directories(dir_ / "records");
  }

  const TempDir& dir() const { return dir_; }
  // The host folder of drive `letter`.
  std::filesystem::path drive(char letter) const { return drives_ / std::string(1, letter); }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }

  // Replaces the control file.
  void control(const nlohmann::json& keys) const { write_file(dir_ / "control.json", keys.dump()); }

  // The records of one kind ("installer-calls.jsonl", …), one JSON value per start.
  std::vector<nlohmann::json> records(std::string_view name) const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "records" / name);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  // Puts a copy of a stand-in at `to`, runnable, as a download or an installation would.
  static void place(std::string_view stand_in, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(kStandIns / stand_in, to,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all);
  }

 private:
  TempDir dir_;
  ScopedEnv data_;
  ScopedEnv config_;
  ScopedEnv control_;
  ScopedEnv records_;
  ScopedEnv settings_;  // the build tree's settings, where the stand-ins find the drives folder
  ScopedEnv standins_;  // where the placed copies of the stand-ins find their control reader
  std::filesystem::path drives_;
};

// A command table with a recording application handle, called as the shell calls it.
class TableHarness {
 public:
  TableHarness() : table(runtime, CommandContext{app, {progress, ccx}}) {}

  // The call's answer; a call that never answers ends the test (fixtures/bounded.hpp).
  Answer call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    const std::string what = name;
    const bool taken = table.take({std::move(name), Payload(std::move(args)),
                                   [answered](Answer a) { answered->set_value(std::move(a)); }});
    if (!taken) return Answer::rejection("not taken");
    return wait_or_end(std::move(answer), what);
  }

  rt::Runtime runtime{2, 2};
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>(runtime);
  std::shared_ptr<DownloadProgress> progress = std::make_shared<DownloadProgress>();
  CcxDownloadState ccx;
  CommandTable table;
};

}  // namespace qs::testing
