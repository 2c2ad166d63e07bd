#include "platform/win/disk_space.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win/wide.hpp"
#else
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/win/paths.hpp"
#endif

namespace {

namespace fs = std::filesystem;

// A path as the page sends it, and the folder whose volume the answer must describe.
struct SpaceRow {
  std::string path;
  fs::path reference;
};

#ifdef _WIN32

// Windows answers for its own paths as they are, relative ones against the current folder.
class DiskSpace : public ::testing::Test {
 protected:
  std::vector<SpaceRow> answered() const {
    return {{qs::win::path_to_utf8(temp), temp},
            {"C:\\", L"C:\\"},
            {"C:", L"C:\\"},
            {"c:/windows", L"C:\\windows"},
            {"C:\\windows\\..\\..\\..", L"C:\\"},
            {".", fs::current_path()}};
  }
  std::vector<std::string> failing() const {
    return {"Q:\\", "Q:\\Sounds", "C:\\Missing\\Folder", "Q:\\..\\..\\.."};
  }
  std::string existing_folder() const { return "C:\\"; }
  fs::path temp = fs::temp_directory_path();
};

#else

// Here drive letters stand for folders below the local data folder.
class DiskSpace : public ::testing::Test {
 protected:
  DiskSpace() { qs::win::set_drives_folder("quarro-installer/drives"); }
  fs::path drive(char letter) const {
    return data / "quarro-installer" / "drives" / std::string(1, letter);
  }
  std::vector<SpaceRow> answered() const {
    fs::create_directories(drive('c') / "Sounds");
    return {{folder.path().string(), folder.path()},
            {"C:\\", drive('c')},
            {"c:/Sounds", drive('c') / "Sounds"},
            {"C:", drive('c')},
            {"C:\\Sounds\\..\\..\\..\\..", drive('c')}};
  }
  // ".." stays at a drive's root: the folders around the drive folders are out of reach.
  std::vector<std::string> failing() const {
    fs::create_directories(drive('c'));
    return {
        "Q:\\",
        "Q:\\Sounds",
        "C:\\Missing",
        "/no/such/folder",
        "",
        "Q:\\..\\..\\..",
        "q:/./../..",
        "C:\\..\\..\\..\\quarro-installer",
        "C:\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\tmp",
        // A network path is on no drive here, though the host would read "//usr/share" as
        // its own "/usr/share".
        "//usr/share",
        "//tmp",
        "\\\\usr\\share",
        "\\/usr/share",
    };
  }
  std::string existing_folder() const { return data.path().string(); }
  qs::testing::TempDir data;
  qs::testing::TempDir folder;
  qs::testing::ScopedEnv data_home{"XDG_DATA_HOME", data.path().c_str()};
};

#endif

TEST_F(DiskSpace, IsTheVolumesTotalAndWhatTheCallerMayUse) {
  // The standard library's own query of the same volume is the reference.
  for (const auto& [path, host] : answered()) {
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
  for (const std::string& path : failing()) {
    EXPECT_FALSE(qs::win::disk_space(path)) << path;
  }
  // Cut at its NUL the path would name an existing folder.
  EXPECT_FALSE(qs::win::disk_space(existing_folder() + std::string(1, '\0') + "x"));
}

}  // namespace
