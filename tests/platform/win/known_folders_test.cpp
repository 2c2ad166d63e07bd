#include "platform/win/known_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/scoped_env.hpp"

namespace {

namespace fs = std::filesystem;
using qs::testing::ScopedEnv;
using qs::win::KnownFolder;

#ifdef _WIN32

// SHGetKnownFolderPath answers the user's folders, which the system also publishes as LOCALAPPDATA
// and APPDATA when it starts a user's process.
TEST(KnownFolders, AreTheUsersApplicationDataFolders) {
  const std::pair<KnownFolder, const wchar_t*> cases[] = {
      {KnownFolder::LocalAppData, L"LOCALAPPDATA"},
      {KnownFolder::RoamingAppData, L"APPDATA"},
  };
  for (const auto& [folder, variable] : cases) {
    const auto path = qs::win::known_folder_path(folder);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_TRUE(path.value().is_absolute());
    EXPECT_TRUE(fs::is_directory(path.value()));
    EXPECT_EQ(path.value(), fs::path(_wgetenv(variable)));
  }
  EXPECT_NE(qs::win::known_folder_path(KnownFolder::LocalAppData).value(),
            qs::win::known_folder_path(KnownFolder::RoamingAppData).value());
}

TEST(KnownFolders, DoNotDependOnTheEnvironment) {
  ScopedEnv a("LOCALAPPDATA", "C:\\elsewhere");
  ScopedEnv b("USERPROFILE", nullptr);
  const auto path = qs::win::known_folder_path(KnownFolder::LocalAppData);
  ASSERT_TRUE(path.ok());
  EXPECT_NE(path.value(), fs::path(L"C:\\elsewhere"));
}

#else

TEST(KnownFolders, FollowTheBaseDirectoryVariablesThenTheHomeFolder) {
  ScopedEnv home("HOME", "/home/ada");
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  {
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(qs::win::known_folder_path(KnownFolder::LocalAppData).value(), fs::path("/data"));
    EXPECT_EQ(qs::win::known_folder_path(KnownFolder::RoamingAppData).value(),
              fs::path("/home/ada/.config"));
  }
  ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(qs::win::known_folder_path(KnownFolder::LocalAppData).value(),
            fs::path("/home/ada/.local/share"));
}

TEST(KnownFolders, FailWithoutAVariableOrAHomeFolder) {
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_FALSE(qs::win::known_folder_path(KnownFolder::LocalAppData).ok());
  EXPECT_FALSE(qs::win::known_folder_path(KnownFolder::RoamingAppData).ok());
}

#endif

}  // namespace
