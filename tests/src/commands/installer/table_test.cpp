// The program's table: the six program-running commands answer through it.
#include "src/commands/registry.hpp"

#include <gtest/gtest.h>

#include "src/commands/installer/standins.hpp"

namespace {

TEST(ProgramTable, AnswersEachProgramRunningCommandThroughItsBody) {
  qs::testing::StandInHome home;
  qs::testing::ScopedEnv program_files("ProgramFiles", "D:\\Programs");
  qs::testing::ScopedEnv program_files_x86("ProgramFiles(x86)", "D:\\Programs (x86)");
  qs::testing::TableHarness t;
  qs::register_all_commands(t.table);
  // The not-requested download status is what makes install_ccx answer that its download was not
  // started.
  qs::set_ccx_status(t.ccx, qs::CcxNotRequested{});

  EXPECT_EQ(t.call("run_installer").value,
            "invalid args `choices` for command `run_installer`: command run_installer missing "
            "required key choices");
  EXPECT_EQ(t.call("write_questionnaire", {{"persona", nullptr}}).value, nullptr);
  EXPECT_EQ(t.call("install_ccx").value,
            "Install error: Premiere Pro extension download was not started");
  EXPECT_EQ(t.call("check_upia_available").value, false);
  EXPECT_EQ(t.call("launch_app").value, nullptr);
  EXPECT_EQ(t.call("launch_premiere").value, nullptr);
  // None of the six calls sent an event to the recording handle.
  EXPECT_TRUE(t.app->events().empty());
}

}  // namespace
