// The command table with the content-location commands, over a fake application whose Windows
// drives live in a temporary local data folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/drives.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "src/commands/system/content_location.hpp"
#include "system_app.hpp"

namespace qs::testing {

class ContentLocationTest : public ::testing::Test {
 protected:
  ContentLocationTest() { system::register_content_location_commands(table); }

  // The host folder of drive `letter`; tests create it to make the drive exist.
  std::filesystem::path drive(char letter) const { return drives / std::string(1, letter); }

  TempDir data;
  std::filesystem::path drives = program_drives(data.path());
  ScopedEnv data_home{"XDG_DATA_HOME", data.path().c_str()};
  rt::Runtime runtime{4, 2};
  std::shared_ptr<SystemApp> app = std::make_shared<SystemApp>(runtime);
  CommandTable table{runtime, CommandContext{app, {}}};
};

}  // namespace qs::testing
