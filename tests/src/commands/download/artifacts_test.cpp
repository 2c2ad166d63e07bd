/*
 * Tests the download artifact helpers: release-store addresses of the installer, the extension and
 * their digests; the event names each descriptor emits; download destinations under the user's
 * data folder or a shared /tmp; and when a local-file override variable counts. Path helpers are
 * checked to compute paths without creating folders.
 */
#include "src/commands/download/artifacts.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "fixtures/as_user.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "qs_settings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qs::download;

// Sets one environment variable for the scope and puts the old value back.
using qs::testing::ScopedEnv;

TEST(Artifacts, AddressesLieUnderTheStoresVersionFiles) {
  // Each address is the store base plus /Version+Files/ and a fixed file name, so a change to the
  // base moves all four.
  const std::string base = qs::settings::kReleaseStoreBaseUrl;
  EXPECT_EQ(installer_url(), base + "/Version+Files/QS_LatestVersion_WIN.exe");
  EXPECT_EQ(installer_md5_url(), base + "/Version+Files/QS_EXE_MD5.txt");
  EXPECT_EQ(ccx_url(), base + "/Version+Files/FRS_LatestVersion_CCX.ccx");
  EXPECT_EQ(ccx_md5_url(), base + "/Version+Files/FRS_CCX_MD5.txt");
}

TEST(Artifacts, DescriptorsNameTheirEvents) {
  EXPECT_EQ(INSTALLER_ARTIFACT.label, "installer");
  EXPECT_EQ(INSTALLER_ARTIFACT.progress_event, "download-progress");
  EXPECT_EQ(INSTALLER_ARTIFACT.complete_event, "download-complete");
  EXPECT_EQ(INSTALLER_ARTIFACT.error_event, "download-error");
  // Only the installer has a verifying event; the extension descriptor leaves it empty.
  EXPECT_EQ(INSTALLER_ARTIFACT.verifying_event, std::optional<std::string>("download-verifying"));
  EXPECT_EQ(CCX_ARTIFACT.label, "CCX");
  EXPECT_EQ(CCX_ARTIFACT.progress_event, "ccx-download-progress");
  EXPECT_EQ(CCX_ARTIFACT.complete_event, "ccx-download-complete");
  EXPECT_EQ(CCX_ARTIFACT.error_event, "ccx-download-error");
  EXPECT_EQ(CCX_ARTIFACT.verifying_event, std::nullopt);
  // The descriptors' url and dest_path callables give the same values as the free functions.
  EXPECT_EQ(INSTALLER_ARTIFACT.url(), installer_url());
  EXPECT_EQ(CCX_ARTIFACT.dest_path(), ccx_download_path());
}

TEST(Artifacts, DestinationsLieUnderLocalDataOrTmpAndTouchNoDisk) {
  qs::testing::TempDir dir;
  {
    // A set XDG_DATA_HOME is the base: the app identifier folder is appended, then the file name.
    ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
    EXPECT_EQ(installer_download_path(),
              dir.path() / qs::settings::kAppIdentifier / "QuarroStudioInstaller.exe");
    EXPECT_EQ(ccx_download_path(),
              dir.path() / qs::settings::kAppIdentifier / "QuarroStudio-FRS.ccx");
    // Computing the paths creates nothing on disk.
    EXPECT_FALSE(fs::exists(dir / qs::settings::kAppIdentifier));
    EXPECT_EQ(download_folder_base(), FolderBase::Own);
  }
  // A home from the account entry is the user's own too.
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(download_folder_base(), FolderBase::Own);
}

// Only a user with no home at all gets the shared "/tmp".
TEST(Artifacts, DestinationsOfAUserWithNoHomeLieUnderTheSharedTmp) {
  // Returns early, passing, when runs_as_user answers false for a user without an account entry.
  if (!qs::testing::runs_as_user(qs::testing::user_without_account())) return;
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(installer_download_path(),
            fs::path("/tmp") / qs::settings::kAppIdentifier / "QuarroStudioInstaller.exe");
  EXPECT_EQ(ccx_download_path(),
            fs::path("/tmp") / qs::settings::kAppIdentifier / "QuarroStudio-FRS.ccx");
  EXPECT_EQ(download_folder_base(), FolderBase::Shared);
  // download_folder() names the shared folder without creating it.
  EXPECT_FALSE(fs::exists(download_folder()));
}

TEST(Artifacts, AnOverrideCountsOnlyWhenItNamesAnExistingPath) {
  qs::testing::TempDir dir;
  qs::testing::write_file(dir / "local.exe", "x");
  fs::create_symlink(dir / "local.exe", dir / "link.exe");
  fs::create_symlink(dir / "gone", dir / "dangling");
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool counts;
  };
  // An override counts only when the variable is set, non-empty, valid Unicode, and names
  // something existing after following links; a trailing blank is not trimmed, so it names a
  // missing path.
  const Case cases[] = {
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"missing", (dir / "absent.exe").string(), false},
      {"file", (dir / "local.exe").string(), true},
      {"folder", dir.path().string(), true},
      {"link_to_file", (dir / "link.exe").string(), true},
      {"dangling_link", (dir / "dangling").string(), false},
      {"untrimmed_blank", (dir / "local.exe").string() + " ", false},
      {"not_unicode", (dir / "\xFF").string(), false},
  };
  // Written after the cases are built, so the non-Unicode name exists on disk and only its
  // encoding keeps it from counting.
  qs::testing::write_file(dir / "\xFF", "x");
  for (const auto& c : cases) {
    ScopedEnv env(kLocalInstallerVariable, c.value ? c.value->c_str() : nullptr);
    const auto found = local_override(kLocalInstallerVariable);
    EXPECT_EQ(found.has_value(), c.counts) << c.name;
    // A counting override comes back exactly as given, so a link stays the link's own path.
    if (found && c.value) {
      EXPECT_EQ(found->string(), *c.value) << c.name;
    }
  }
}

}  // namespace
