#include "platform/win/paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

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

struct HostPathCase {
  const char* windows;
  const char* host_below_data;  // relative to $XDG_DATA_HOME, or an absolute host path
};

TEST(DrivePaths, MapDriveLettersIntoTheirDriveFolders) {
  EnvGuard env;
  env.set("XDG_DATA_HOME", "/data");
  const HostPathCase cases[] = {
      {"C:\\Program Files\\Quarro\\Quarro Studio\\QuarroStudio.exe",
       "quarro-installer/drives/c/Program Files/Quarro/Quarro Studio/QuarroStudio.exe"},
      {"c:/ProgramData/Quarro/samplesPath.txt",
       "quarro-installer/drives/c/ProgramData/Quarro/samplesPath.txt"},
      {"D:\\mixed/separators\\\\doubled", "quarro-installer/drives/d/mixed/separators/doubled"},
      {"C:\\", "quarro-installer/drives/c"},
      {"E:", "quarro-installer/drives/e"},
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

  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", nullptr);
  EXPECT_EQ(qs::win::host_path("C:\\x"), std::nullopt);
  EXPECT_EQ(qs::win::host_path("/tmp/x"), std::optional<fs::path>("/tmp/x"));
}

TEST(DrivePaths, ADriveExistsOnlyWhenItsFolderDoes) {
  qs::testing::TempDir dir;
  EnvGuard env;
  env.set("XDG_DATA_HOME", dir.path().c_str());
  EXPECT_FALSE(fs::exists(*qs::win::host_path("C:\\")));
  fs::create_directories(dir / "quarro-installer/drives/c/Users");
  EXPECT_TRUE(fs::is_directory(*qs::win::host_path("C:\\")));
  EXPECT_TRUE(fs::is_directory(*qs::win::host_path("C:/Users")));
  EXPECT_FALSE(fs::exists(*qs::win::host_path("D:\\")));
}

TEST(DrivePaths, ADriveRootHasNoParent) {
  EXPECT_EQ(qs::win::parent_path("C:\\"), std::nullopt);
  EXPECT_EQ(qs::win::parent_path("C:/"), std::nullopt);
  EXPECT_EQ(qs::win::parent_path("C:"), std::nullopt);
  EXPECT_EQ(qs::win::parent_path("C:\\Users"), std::optional<std::string>("C:\\"));
  EXPECT_EQ(qs::win::parent_path("C:/Users/ada/"), std::optional<std::string>("C:\\Users"));
  EXPECT_EQ(qs::win::parent_path("/"), std::nullopt);
  EXPECT_EQ(qs::win::parent_path("/home/ada"), std::optional<std::string>("/home"));
}

}  // namespace
