#include "platform/win/disk_space.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using qs::testing::TempDir;

class DiskSpace : public ::testing::Test {
 protected:
  fs::path drive(char letter) const {
    return data / "quarro-installer" / "drives" / std::string(1, letter);
  }
  TempDir data;
  qs::testing::ScopedEnv data_home{"XDG_DATA_HOME", data.path().c_str()};
};

TEST_F(DiskSpace, IsTheVolumesTotalAndWhatTheCallerMayUse) {
  TempDir folder;
  fs::create_directories(drive('c') / "Sounds");
  // The standard library's own query of the same volume is the reference.
  const std::pair<std::string, fs::path> rows[] = {
      {folder.path().string(), folder.path()},
      {"C:\\", drive('c')},
      {"c:/Sounds", drive('c') / "Sounds"},
      {"C:", drive('c')},
  };
  for (const auto& [path, host] : rows) {
    const auto space = qs::win::disk_space(path);
    ASSERT_TRUE(space) << path;
    EXPECT_EQ(space->total_bytes, fs::space(host).capacity) << path;
    EXPECT_LE(space->available_bytes, space->total_bytes) << path;
    // Free space moves a little while other tests write; the space only the superuser may use
    // (free but not available) is far larger than the tolerance on a volume with a reserve.
    EXPECT_NEAR(static_cast<double>(space->available_bytes),
                static_cast<double>(fs::space(host).available), 64.0 * (1 << 20))
        << path;
  }
}

TEST_F(DiskSpace, IsNothingWhereTheQueryFails) {
  for (const std::string path : {"Q:\\", "Q:\\Sounds", "C:\\Missing", "/no/such/folder", ""}) {
    EXPECT_FALSE(qs::win::disk_space(path)) << path;
  }
  // Cut at its NUL the path would name an existing folder.
  EXPECT_FALSE(qs::win::disk_space(data.path().string() + std::string(1, '\0') + "x"));
}

}  // namespace
