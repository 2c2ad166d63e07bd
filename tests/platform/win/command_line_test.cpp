/*
 * Checks windows_command_line, which quotes each argument and joins them with single spaces,
 * against the shared quoting_cases table and one direct example.
 */
#include "platform/win/command_line.hpp"

#include <gtest/gtest.h>

#include "quoting_cases.hpp"

namespace {

TEST(WindowsCommandLine, QuotesEachArgumentByTheCRuntimeRules) {
  for (const auto& c : qs::testing::quoting_cases()) {
    EXPECT_EQ(qs::win::windows_command_line(c.args), c.command_line) << c.what;
  }
}

TEST(WindowsCommandLine, JoinsArgumentsWithOneBlank) {
  const std::vector<std::string> args = {"C:\\Program Files\\x.exe", "/Standalone=1", ""};
  // An argument containing a space is quoted, and an empty argument becomes "" so it still counts
  // as an argument; no arguments give an empty string.
  EXPECT_EQ(qs::win::windows_command_line(args), "\"C:\\Program Files\\x.exe\" /Standalone=1 \"\"");
  EXPECT_EQ(qs::win::windows_command_line(std::vector<std::string>{}), "");
}

}  // namespace
