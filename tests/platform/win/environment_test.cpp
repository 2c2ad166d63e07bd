/*
 * Tests program_files, program_files_x86 and env_unicode. A variable that is set and valid
 * Unicode, even an empty one, is returned as-is. One that is unset or not Unicode gives the fixed
 * defaults "C:\Program Files" and "C:\Program Files (x86)". A long value must be read whole.
 */
#include "platform/win/environment.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fixtures/scoped_env.hpp"

namespace {

using qs::testing::ScopedEnv;

// A value the environment can hold that is not valid Unicode: stray bytes here, an unpaired
// surrogate on Windows.
std::unique_ptr<ScopedEnv> set_not_unicode(const char* name) {
#ifdef _WIN32
  // 0xD800 is a lead surrogate with no trail, which a wide environment string can hold.
  return std::make_unique<ScopedEnv>(name, std::wstring(L"C:\\\xD800"));
#else
  // 0xFF and 0xFE can never appear in valid UTF-8.
  return std::make_unique<ScopedEnv>(name, "C:\\\xFF\xFE");
#endif
}

struct ProgramFilesCase {
  const char* what;
  std::optional<std::string> value;  // nothing: unset
  std::string program_files;
  std::string program_files_x86;
};

TEST(Environment, ProgramFilesFollowTheVariablesWhenSetAndUnicode) {
  // The empty value shows that "set" is what counts: it gives "", not the default.
  const ProgramFilesCase cases[] = {
      {"unset", std::nullopt, "C:\\Program Files", "C:\\Program Files (x86)"},
      {"set", "D:\\Apps", "D:\\Apps", "D:\\Apps"},
      {"empty, which is set and valid", "", "", ""},
      {"beyond ASCII", "D:\\Programme \xC3\x9C \xF0\x9F\x8E\xB5",
       "D:\\Programme \xC3\x9C \xF0\x9F\x8E\xB5", "D:\\Programme \xC3\x9C \xF0\x9F\x8E\xB5"},
  };
  for (const auto& c : cases) {
    ScopedEnv a("ProgramFiles", c.value);
    ScopedEnv b("ProgramFiles(x86)", c.value);
    EXPECT_EQ(qs::win::program_files(), c.program_files) << c.what;
    EXPECT_EQ(qs::win::program_files_x86(), c.program_files_x86) << c.what;
  }
}

TEST(Environment, ProgramFilesFallBackWhenNotUnicode) {
  auto a = set_not_unicode("ProgramFiles");
  auto b = set_not_unicode("ProgramFiles(x86)");
  // A value that is not Unicode reads as nullopt, and the program_files helpers fall back to their
  // defaults.
  EXPECT_EQ(qs::win::env_unicode("ProgramFiles"), std::nullopt);
  EXPECT_EQ(qs::win::program_files(), "C:\\Program Files");
  EXPECT_EQ(qs::win::program_files_x86(), "C:\\Program Files (x86)");
}

TEST(Environment, AValueLongerThanAFirstGuessIsReadWhole) {
  // The whole 5000-character value must come back, not a prefix.
  const std::string long_value(5000, 'x');
  ScopedEnv a("ProgramFiles", long_value.c_str());
  EXPECT_EQ(qs::win::program_files(), long_value);
}

}  // namespace
