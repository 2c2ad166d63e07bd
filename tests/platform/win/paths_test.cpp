#include "platform/win/paths.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/as_user.hpp"
#include "fixtures/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Sets or unsets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    remember(name);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    for (auto& s : saved_) {
      if (s.first == name) return;
    }
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The drives folder that these tests give, as start-up gives the program's.
constexpr const char* kDrives = "quarro-installer/drives";

struct HostPathCase {
  const char* windows;
  const char* host_below_data;  // relative to $XDG_DATA_HOME, or an absolute host path
};

// Network paths as the page may send them.
const char* const kNetworkPaths[] = {
    "\\\\server\\share",
    "//server/share",
    "//server/share/Sounds/",
    "\\\\server/share",
    "/\\server\\share",
    "\\/server",
    "//",
};

TEST(DrivePaths, MapDriveLettersIntoTheirDriveFolders) {
  EnvGuard env;
  qs::win::set_drives_folder(kDrives);
  env.set("XDG_DATA_HOME", "/data");
  const HostPathCase cases[] = {
      {"C:\\Program Files\\Quarro\\Quarro Studio\\QuarroStudio.exe",
       "quarro-installer/drives/c/Program Files/Quarro/Quarro Studio/QuarroStudio.exe"},
      {"c:/ProgramData/Quarro/samplesPath.txt",
       "quarro-installer/drives/c/ProgramData/Quarro/samplesPath.txt"},
      {"D:\\mixed/separators\\\\doubled", "quarro-installer/drives/d/mixed/separators/doubled"},
      {"C:\\", "quarro-installer/drives/c"},
      {"E:", "quarro-installer/drives/e"},
      // "." and ".." are resolved against the drive root, where ".." stays.
      {"C:\\Users\\..\\..\\..\\..\\etc\\nope", "quarro-installer/drives/c/etc/nope"},
      {"C:\\.\\a\\.\\b\\..\\c\\.", "quarro-installer/drives/c/a/c"},
      {"c:/../..", "quarro-installer/drives/c"},
      {"C:\\a\\..", "quarro-installer/drives/c"},
      {"C:\\a..\\.b\\...\\..x", "quarro-installer/drives/c/a../.b/.../..x"},
      {"/home/ada/Music", "/home/ada/Music"},
      {"relative\\name", "relative\\name"},
  };
  for (const auto& c : cases) {
    const fs::path expected =
        fs::path(c.host_below_data).is_absolute() || !qs::win::drive_letter(c.windows)
            ? fs::path(c.host_below_data)
            : fs::path("/data") / c.host_below_data;
    EXPECT_EQ(qs::win::host_path(c.windows), std::optional<fs::path>(expected)) << c.windows;
  }
  // A network path is on no drive of this machine, whichever separators it is written with; the
  // host would read "//server/share" as "/server/share".
  for (const char* network : kNetworkPaths)
    EXPECT_EQ(qs::win::host_path(network), std::nullopt) << network;
}

TEST(DrivePaths, ADriveExistsOnlyWhenItsFolderDoes) {
  qs::testing::TempDir dir;
  EnvGuard env;
  qs::win::set_drives_folder(kDrives);
  env.set("XDG_DATA_HOME", dir.path().c_str());
  EXPECT_FALSE(fs::exists(*qs::win::host_path("C:\\")));
  fs::create_directories(dir / "quarro-installer/drives/c/Users");
  EXPECT_TRUE(fs::is_directory(*qs::win::host_path("C:\\")));
  EXPECT_TRUE(fs::is_directory(*qs::win::host_path("C:/Users")));
  EXPECT_FALSE(fs::exists(*qs::win::host_path("D:\\")));
}

TEST(DrivePaths, ClimbingAboveADriveRootStaysInItsFolder) {
  // The folders around the drive folders are real: a drive path must reach none of them.
  qs::testing::TempDir dir;
  EnvGuard env;
  qs::win::set_drives_folder(kDrives);
  env.set("XDG_DATA_HOME", dir.path().c_str());
  fs::create_directories(dir / "outside");
  fs::create_directories(dir / "quarro-installer/drives/c");
  for (const char* path : {"C:\\..\\..\\..\\outside", "C:/Users/../../../../outside",
                           "C:\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\tmp"}) {
    EXPECT_FALSE(fs::exists(*qs::win::host_path(path))) << path;
  }
  fs::create_directories(dir / "quarro-installer/drives/c/outside");
  EXPECT_EQ(qs::win::host_path("C:\\..\\..\\..\\outside"),
            std::optional<fs::path>(dir / "quarro-installer/drives/c/outside"));
}

TEST(DrivePaths, TheDrivesAreInTheFolderGivenAndNowhereBeforeOneIsGiven) {
  EnvGuard env;
  env.set("XDG_DATA_HOME", "/data");
  qs::win::set_drives_folder("elsewhere/stand-ins");
  EXPECT_EQ(qs::win::host_path("C:\\Users"),
            std::optional<fs::path>("/data/elsewhere/stand-ins/c/Users"));
  EXPECT_EQ(qs::win::drive_folder('d'), std::optional<fs::path>("/data/elsewhere/stand-ins/d"));
  qs::win::set_drives_folder("");
  EXPECT_EQ(qs::win::drive_folder('c'), std::nullopt);
  EXPECT_EQ(qs::win::host_path("C:\\Users"), std::nullopt);
  EXPECT_FALSE(qs::win::host_lineage("C:\\Users"));
  // Host paths do not depend on it.
  EXPECT_EQ(qs::win::host_path("/home/ada"), std::optional<fs::path>("/home/ada"));
  qs::win::set_drives_folder(kDrives);
}

// The host paths of `path` and its ancestors, nearest first.
std::vector<std::string> lineage(std::string_view path) {
  const auto l = qs::win::host_lineage(path);
  if (!l) return {"none"};
  std::vector<std::string> out;
  for (const std::size_t end : l->ends) out.push_back(l->host.substr(0, end));
  return out;
}

TEST(DrivePaths, AncestorsEndAtADriveRootOrTheHostRoot) {
  EnvGuard env;
  qs::win::set_drives_folder(kDrives);
  env.set("XDG_DATA_HOME", "/data");
  const std::string c = "/data/quarro-installer/drives/c";
  struct Case {
    const char* path;
    std::vector<std::string> ancestors;
  };
  const Case cases[] = {
      // A drive root has no parent.
      {"C:\\", {c}},
      {"C:/", {c}},
      {"C:", {c}},
      {"C:\\Users", {c + "/Users", c}},
      {"C:/Users/ada/", {c + "/Users/ada", c + "/Users", c}},
      {"C:\\Users\\..\\..\\x", {c + "/x", c}},
      {"/", {"/"}},
      {"/home/ada", {"/home/ada", "/home", "/"}},
      {"/home/ada/", {"/home/ada/", "/home/ada", "/home", "/"}},
      {"/home//ada", {"/home//ada", "/home", "/"}},
      // A network path has no ancestors here: "/" is not its root.
      {"//home//ada", {"none"}},
      // The empty path is no ancestor: the current folder is never tested.
      {"relative/name", {"relative/name", "relative"}},
      {"", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(lineage(k.path), k.ancestors) << k.path;
  for (const char* network : kNetworkPaths)
    EXPECT_EQ(lineage(network), std::vector<std::string>{"none"}) << network;
}

// A user with no home at all has no local data folder, so no drive folder can be placed.
TEST(DrivePaths, AUserWithNoHomeHasNoDrives) {
  if (!qs::testing::runs_as_user(qs::testing::user_without_account())) return;
  EnvGuard env;
  qs::win::set_drives_folder(kDrives);
  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", nullptr);
  EXPECT_EQ(qs::win::host_path("C:\\x"), std::nullopt);
  EXPECT_EQ(qs::win::host_path("/tmp/x"), std::optional<fs::path>("/tmp/x"));
  EXPECT_EQ(lineage("C:\\x"), std::vector<std::string>{"none"});
}

TEST(DrivePaths, ThePathLimitIsTheSystems) {
  EXPECT_FALSE(qs::win::exceeds_path_limit(std::string(PATH_MAX - 1, 'a')));
  EXPECT_TRUE(qs::win::exceeds_path_limit(std::string(PATH_MAX, 'a')));
}

}  // namespace
