/*
 * Tests known_folder_path, whose result offers ok, value and error. On Windows each folder must be
 * absolute, exist, match the LOCALAPPDATA or APPDATA the system set at start-up, and not follow
 * later changes to the environment. Elsewhere, LocalAppData follows an absolute XDG_DATA_HOME and
 * RoamingAppData an absolute XDG_CONFIG_HOME; otherwise they lie under HOME as .local/share and
 * .config. With no usable HOME the account entry's home directory is used, and the call fails only
 * when there is no account and no absolute HOME.
 */
#include "platform/win/known_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/scoped_env.hpp"

#ifndef _WIN32
#include <pwd.h>

#include "fixtures/as_user.hpp"
#endif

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
    // _wgetenv reads the variable as the process received it; it is compared as a path.
    EXPECT_EQ(path.value(), fs::path(_wgetenv(variable)));
  }
  // Local and roaming data must be distinct folders.
  EXPECT_NE(qs::win::known_folder_path(KnownFolder::LocalAppData).value(),
            qs::win::known_folder_path(KnownFolder::RoamingAppData).value());
}

TEST(KnownFolders, DoNotDependOnTheEnvironment) {
  // Pointing LOCALAPPDATA elsewhere and unsetting USERPROFILE must not change the answer, which
  // comes from the system query.
  ScopedEnv a("LOCALAPPDATA", "C:\\elsewhere");
  ScopedEnv b("USERPROFILE", nullptr);
  const auto path = qs::win::known_folder_path(KnownFolder::LocalAppData);
  ASSERT_TRUE(path.ok());
  EXPECT_NE(path.value(), fs::path(L"C:\\elsewhere"));
}

#else

// XDG_CONFIG_HOME is unset here, so RoamingAppData falls to HOME plus ".config" even while
// XDG_DATA_HOME is set.
TEST(KnownFolders, FollowTheBaseDirectoryVariablesThenTheHomeFolder) {
  ScopedEnv home("HOME", "/home/ada");
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  {
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(qs::win::known_folder_path(KnownFolder::LocalAppData).value(), fs::path("/data"));
    EXPECT_EQ(qs::win::known_folder_path(KnownFolder::RoamingAppData).value(),
              fs::path("/home/ada/.config"));
  }
  // A relative XDG_DATA_HOME is ignored, leaving HOME plus ".local/share".
  ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(qs::win::known_folder_path(KnownFolder::LocalAppData).value(),
            fs::path("/home/ada/.local/share"));
}

// HOME unset, empty or relative names no folder of the user's: the account entry's home does.
const char* const kUnusableHomes[] = {nullptr, "", "relative/home"};

TEST(KnownFolders, WithoutAUsableHomeVariableLieInTheAccountsHome) {
  // When runs_as_user returns false the test returns early and passes without checking anything.
  if (!qs::testing::runs_as_user(qs::testing::kNobody)) return;
  // The expected base is the pw_dir of the kNobody account entry.
  const passwd* account = ::getpwuid(qs::testing::kNobody);
  ASSERT_NE(account, nullptr);
  const fs::path home = account->pw_dir;
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  for (const char* value : kUnusableHomes) {
    ScopedEnv unusable("HOME", value);
    // Labels each failure with the HOME value tried, or "unset" for nullptr.
    const char* row = value ? value : "unset";
    EXPECT_EQ(qs::win::known_folder_path(KnownFolder::LocalAppData).value(), home / ".local/share")
        << row;
    EXPECT_EQ(qs::win::known_folder_path(KnownFolder::RoamingAppData).value(), home / ".config")
        << row;
  }
}

TEST(KnownFolders, FailWithoutAVariableOrAHomeFolder) {
  // Runs only as a user with no account entry, so there is no home to fall back to.
  if (!qs::testing::runs_as_user(qs::testing::user_without_account())) return;
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  for (const char* value : kUnusableHomes) {
    ScopedEnv unusable("HOME", value);
    const char* row = value ? value : "unset";
    EXPECT_FALSE(qs::win::known_folder_path(KnownFolder::LocalAppData).ok()) << row;
    EXPECT_FALSE(qs::win::known_folder_path(KnownFolder::RoamingAppData).ok()) << row;
  }
  // A home given in the environment still counts.
  ScopedEnv home("HOME", "/home/ada");
  // Even with no account entry, an absolute HOME still gives a folder.
  EXPECT_EQ(qs::win::known_folder_path(KnownFolder::LocalAppData).value(),
            fs::path("/home/ada/.local/share"));
}

#endif

}  // namespace
