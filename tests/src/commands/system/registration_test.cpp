// The program's own command table answers the six system queries.
#include <gtest/gtest.h>

#include "fixtures/block_on.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "src/command_table.hpp"
#include "src/commands/registry.hpp"
#include "src/state.hpp"
#include "system_app.hpp"

namespace {

using nlohmann::json;
using qs::testing::call_command;

// Fills the process-wide version cache with `version` through get_or_try_init and answers whether
// that succeeded; the init task only returns the string it captured.
qs::rt::Task<bool> fill_version_cache(std::string version) {
  auto init = [version]() -> qs::rt::Task<qs::Outcome<std::string>> { co_return version; };
  auto filled = co_await qs::VERSION_CACHE->get_or_try_init(init);
  co_return filled.ok();
}

// Builds the table as the program does, with register_all_commands over the system test double,
// and checks each query's ok flag and dumped answer text.
TEST(SystemQueryRegistration, TheProgramsTableAnswersTheSixQueries) {
  qs::testing::TempDir data;
  qs::testing::ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
  qs::rt::Runtime runtime{2, 2};
  auto app = std::make_shared<qs::testing::SystemApp>(runtime);
  qs::CommandTable table(runtime,
                         qs::CommandContext{app, {std::make_shared<qs::DownloadProgress>(), {}}});
  qs::register_all_commands(table);

  // The process-wide cache, once filled, answers without any request.
  ASSERT_TRUE(qs::testing::block_on(runtime, fill_version_cache("9.9.9")));

  app->set_picker_answer("/home/ada/Sounds");
  struct Row {
    const char* name;
    json args;
    bool ok;
    std::string answer;
  };
  // The rows depend on the setup above. The version comes from the filled cache, the installer
  // version from SystemApp::version, and the chosen folder from the picker answer. The empty
  // temporary data folder gives no recorded location and no drive Q, so disk space answers null
  // and the writability check fails with its message.
  const Row rows[] = {
      {"get_version_info", json::object(), true,
       R"({"qs_version":"9.9.9","installer_version":"1.0.3"})"},
      {"get_platform_info", json::object(), true,
       R"({"os":"windows","arch":"x86_64","is_macos":false})"},
      {"get_existing_content_location", json::object(), true, "null"},
      {"browse_directory", json{{"defaultPath", "C:\\"}}, true, R"("/home/ada/Sounds")"},
      {"get_disk_space", json{{"path", "Q:\\"}}, true, "null"},
      {"check_content_location_writable", json{{"path", "Q:\\Sounds"}}, false,
       R"("The path \"Q:\\Sounds\" is not accessible. Please choose a different location.")"},
  };
  for (const auto& row : rows) {
    auto answer = call_command(table, row.name, row.args);
    ASSERT_TRUE(answer) << row.name << " is not in the table";
    EXPECT_EQ(answer->ok, row.ok) << row.name;
    // Comparing the dumped text also checks key order and escaping, not only the values.
    EXPECT_EQ(answer->value.dump(), row.answer) << row.name;
  }
}

}  // namespace
