#include "src/commands/system/write_test.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>

#include "content_location_fixture.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qs::system::cannot_write_text;
using qs::system::kWriteProbeName;
using qs::system::not_accessible_text;
using qs::system::permission_text;
using qs::testing::TempDir;
using qs::testing::write_file;

class WriteTest : public qs::testing::ContentLocationTest {
 protected:
  // The page's answer: "null" or the rejection text.
  std::string check(const std::string& path) {
    auto answer =
        qs::testing::call_command(table, "check_content_location_writable", json{{"path", path}});
    if (!answer) return "not taken";
    if (answer->ok) return answer->value.dump();
    return answer->value.get<std::string>();
  }

  TempDir dir;
};

TEST(WriteTestTexts, AreTheThreeTextsWithThePathBetweenQuotes) {
  EXPECT_EQ(not_accessible_text("Q:\\Sounds"),
            "The path \"Q:\\Sounds\" is not accessible. Please choose a different location.");
  EXPECT_EQ(permission_text("D:\\"),
            "Cannot write to \"D:\\\". On macOS, external drives may require granting Full Disk "
            "Access to the "
            "installer in System Settings > Privacy & Security. Alternatively, choose a location "
            "on your main drive.");
  EXPECT_EQ(cannot_write_text("/x", "File exists (os error 17)"),
            "Cannot write to \"/x\": File exists (os error 17)");
}

TEST(WriteTestPermission, IsAccessDeniedInPortableAndSystemCodes) {
  struct Row {
    std::error_code ec;
    bool denied;
  };
  const Row rows[] = {
      {std::error_code(EACCES, std::system_category()), true},
      {std::error_code(EPERM, std::system_category()), true},
      {std::error_code(EEXIST, std::system_category()), false},
      {std::error_code(EROFS, std::system_category()), false},
      {std::make_error_code(std::errc::permission_denied), true},
      {std::make_error_code(std::errc::operation_not_permitted), true},
      {std::make_error_code(std::errc::file_exists), false},
      // A code of another kind that happens to share the number is not the system's refusal.
      {std::error_code(EACCES, std::future_category()), false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(qs::system::is_permission_denied(r.ec), r.denied)
        << r.ec.category().name() << " " << r.ec.value();
  }
}

TEST_F(WriteTest, AWritableFolderPassesAndKeepsNoProbe) {
  fs::create_directories(drive('c'));
  fs::create_directories(dir / "existing");
  fs::create_directories(dir / "parent");
  struct Row {
    std::string path;
    fs::path tested;     // where the probe is made
    fs::path untouched;  // what must not have been created
  };
  const Row rows[] = {
      {(dir / "existing").string(), dir / "existing", {}},
      {(dir / "existing").string() + "/", dir / "existing", {}},
      {(dir / "parent" / "Quarro Sounds").string(), dir / "parent",
       dir / "parent" / "Quarro Sounds"},
      {(dir / "parent" / "a" / "b" / "c").string(), dir / "parent", dir / "parent" / "a"},
      {"C:\\Quarro\\Sounds", drive('c'), drive('c') / "Quarro"},
      {"c:/Quarro/Sounds/", drive('c'), drive('c') / "Quarro"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(check(row.path), "null") << row.path;
    EXPECT_FALSE(fs::exists(row.tested / kWriteProbeName)) << row.path;
    if (!row.untouched.empty()) {
      EXPECT_FALSE(fs::exists(row.untouched)) << row.path;
    }
  }
}

TEST_F(WriteTest, APathWithNothingExistingOnItIsNotAccessible) {
  // The relative path is taken against the current folder, which is this writable temp folder:
  // the walk must end at the empty path without testing it.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  for (const std::string path :
       {"Q:\\Sounds\\Quarro", "q:/Sounds/", "Q:", "", "no-such-folder/Sounds"}) {
    EXPECT_EQ(check(path), not_accessible_text(path)) << path;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  fs::current_path(old_cwd);
}

TEST_F(WriteTest, ANetworkPathIsNotAccessibleAndTheHostRootIsNotTouched) {
  // The host reads "//server/share" as "/server/share", whose nearest existing folder is "/": the
  // probe must not be made (and removed) there, which would change the root's modification time.
  struct stat before {};
  ASSERT_EQ(::stat("/", &before), 0);
  for (const std::string path : {"//server/share", "//server/share/Quarro Sounds/",
                                 "\\\\server\\share", "\\\\server/share"}) {
    EXPECT_EQ(check(path), not_accessible_text(path)) << path;
  }
  struct stat after {};
  ASSERT_EQ(::stat("/", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(WriteTest, AnEmptyLeftoverProbeIsClearedFirst) {
  fs::create_directories(dir / kWriteProbeName);
  EXPECT_EQ(check(dir.path().string()), "null");
  EXPECT_FALSE(fs::exists(dir / kWriteProbeName));
}

TEST_F(WriteTest, SomethingElseNamedLikeTheProbeStaysAndAnswersTheSystemsError) {
  const std::string exists_error = "File exists (os error 17)";
  fs::create_directories(dir / "full" / kWriteProbeName);
  write_file(dir / "full" / kWriteProbeName / "keep.wav", "RIFF");
  write_file(dir / "file" / kWriteProbeName, "mine");
  for (const char* name : {"full", "file"}) {
    const std::string path = (dir / name).string();
    EXPECT_EQ(check(path), cannot_write_text(path, exists_error)) << name;
  }
  EXPECT_EQ(qs::testing::read_file(dir / "full" / kWriteProbeName / "keep.wav"), "RIFF");
  EXPECT_EQ(qs::testing::read_file(dir / "file" / kWriteProbeName), "mine");
}

TEST_F(WriteTest, APathNamingAFileCannotHoldTheProbe) {
  write_file(dir / "samples.zip", "PK");
  const std::string path = (dir / "samples.zip").string();
  EXPECT_EQ(check(path), cannot_write_text(path, "Not a directory (os error 20)"));
  const std::string below = path + "/Sounds";
  EXPECT_EQ(check(below), cannot_write_text(below, "Not a directory (os error 20)"));
}

TEST_F(WriteTest, APathWithANulCharacterNeverTouchesTheFolderBeforeIt) {
  // Cut at the NUL, the path would name the empty folder "a", which the leftover-probe removal
  // would delete; whole, it does not exist and the probe is made in `dir`.
  fs::create_directories(dir / "a");
  const std::string path = (dir / "a").string() + std::string(1, '\0') + "b";
  EXPECT_EQ(check(path), "null");
  EXPECT_TRUE(fs::is_directory(dir / "a"));
  EXPECT_FALSE(fs::exists(dir / kWriteProbeName));
}

TEST_F(WriteTest, APathClimbingAboveItsDriveStaysOnThatDrive) {
  // Beside the drive folders, where ".." past a drive root would lead, stands something the probe
  // would collide with; on the drive, ".." ends at the root.
  fs::create_directories(drive('c'));
  const fs::path outside = data / "outside";
  write_file(outside / kWriteProbeName, "not the drive's");
  struct Row {
    std::string path;
    std::string answer;
  };
  const Row rows[] = {
      {"C:\\..\\..\\..\\outside", "null"},
      {"C:\\Users\\..\\..\\..\\..\\outside\\Sounds", "null"},
      {"c:/./../../../outside/.", "null"},
      {"Q:\\..\\..\\..\\outside", not_accessible_text("Q:\\..\\..\\..\\outside")},
  };
  for (const auto& row : rows) EXPECT_EQ(check(row.path), row.answer) << row.path;
  EXPECT_EQ(qs::testing::read_file(outside / kWriteProbeName), "not the drive's");
  EXPECT_FALSE(fs::exists(drive('c') / kWriteProbeName));
  EXPECT_FALSE(fs::exists(drive('c') / "outside"));
  EXPECT_FALSE(fs::exists(drive('q')));
}

TEST_F(WriteTest, APathLongerThanTheSystemTakesIsNotAccessibleAtOnce) {
  fs::create_directories(drive('c'));
  auto deep = [](std::string start, int components, char separator) {
    for (int i = 0; i < components; ++i) start += std::string(1, separator) + "a";
    return start;
  };
  // Its nearest existing folder would take the probe; the path itself could never be made.
  for (const std::string& path : {deep("C:", 3000, '\\'), deep(dir.path().string(), 3000, '/')}) {
    EXPECT_EQ(check(path), not_accessible_text(path)) << path.size();
  }
  // Within the limit the walk goes on to the nearest existing folder.
  EXPECT_EQ(check(deep("C:", 1000, '\\')), "null");
  EXPECT_EQ(check(deep(dir.path().string(), 1000, '/')), "null");
  EXPECT_FALSE(fs::exists(drive('c') / kWriteProbeName));
  EXPECT_FALSE(fs::exists(dir / kWriteProbeName));
  EXPECT_FALSE(fs::exists(dir / "a"));
}

// Runs `argv` and answers its standard output, or nothing when it could not start or failed.
std::optional<std::string> run_and_capture(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string captured;
  char buf[4096];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;)
    captured.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return captured;
}

TEST_F(WriteTest, AFolderTheUserMayNotWriteAnswersThePermissionText) {
  // Root may write everywhere, so the check runs in a child as the unprivileged user "nobody".
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "running as root without setpriv to drop privileges";
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  for (const std::string& path :
       {locked.string(), (locked / "Quarro Sounds" / "Library").string()}) {
    auto argv = prefix;
    argv.push_back(QS_WRITE_TEST_CHILD);
    argv.push_back(path);
    EXPECT_EQ(run_and_capture(argv), permission_text(path)) << path;
  }
  EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
