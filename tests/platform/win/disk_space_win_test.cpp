/*
 * Checks disk_space on Windows. For a temp folder, drive roots, a forward-slash path and ".", the
 * total must equal std::filesystem::space capacity, and the amount available must lie close to the
 * reference. For absent drives, absent folders and a path with an embedded NUL, it must return
 * nothing.
 */
#include "platform/win/disk_space.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win/wide.hpp"

namespace {

namespace fs = std::filesystem;

TEST(DiskSpace, IsTheVolumesTotalAndWhatTheCallerMayUse) {
  const fs::path temp = fs::temp_directory_path();
  // The standard library's own query of the same volume is the reference.
  const std::pair<std::string, fs::path> rows[] = {
      {qs::win::path_to_utf8(temp), temp}, {"C:\\", L"C:\\"},         {"C:", L"C:\\"},
      {"c:/windows", L"C:\\windows"},      {".", fs::current_path()},
  };
  for (const auto& [path, reference] : rows) {
    const auto space = qs::win::disk_space(path);
    ASSERT_TRUE(space) << path;
    EXPECT_EQ(space->total_bytes, fs::space(reference).capacity) << path;
    EXPECT_LE(space->available_bytes, space->total_bytes) << path;
    // The tolerance is 64 × 2^20 = 67,108,864 bytes, because free space can change between the two
    // queries.
    EXPECT_NEAR(static_cast<double>(space->available_bytes),
                static_cast<double>(fs::space(reference).available), 64.0 * (1 << 20))
        << path;
  }
}

TEST(DiskSpace, IsNothingWhereTheQueryFails) {
  for (const std::string path : {"Q:\\", "Q:\\Sounds", "C:\\Missing\\Folder"}) {
    EXPECT_FALSE(qs::win::disk_space(path)) << path;
  }
  // std::string("C:\\", 3) is the existing root C:\; the NUL and "x" after it must make the query
  // fail rather than be cut off.
  EXPECT_FALSE(qs::win::disk_space(std::string("C:\\", 3) + std::string(1, '\0') + "x"));
}

}  // namespace
