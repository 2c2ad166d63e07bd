/*
 * Tests the regular-file helpers against every kind of entry that can stand at a path. Planted
 * makes a temporary folder with one chosen kind at "target" beside a victim file. After each call
 * it checks that neither the victim nor the dangling link's destination was written.
 * OpenRegularFile runs a table of open mode, link policy and kind against the expected error, and
 * the remaining tests cover whole-file reading and writing, a FIFO that has a reader, and the
 * difference between entry_exists and path_exists.
 */
#include "src/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "fixtures/bounded.hpp"
#include "fixtures/temp_dir.hpp"
#include "src/error.hpp"

namespace {

namespace fs = std::filesystem;
using qs::Links;
using qs::OpenFor;
using qs::testing::call_or_end;
using qs::testing::read_file;
using qs::testing::TempDir;
using qs::testing::write_file;

// What can stand at the path a file is opened at.
enum class Kind { Missing, Regular, LinkToFile, DanglingLink, Fifo, LinkToFifo, Folder };

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Missing:
      return "missing";
    case Kind::Regular:
      return "regular";
    case Kind::LinkToFile:
      return "link_to_file";
    case Kind::DanglingLink:
      return "dangling_link";
    case Kind::Fifo:
      return "fifo";
    case Kind::LinkToFifo:
      return "link_to_fifo";
    case Kind::Folder:
      return "folder";
  }
  // Reached only for a value that is not one of the enumerators.
  return "?";
}

// A folder with `kind` planted at "target", beside a victim file that a link names.
class Planted {
 public:
  // The victim is written first so that a link has an existing file to reach. The dangling link
  // names "made-through-link", so a create that followed it would make that file, which
  // nothing_made_through_a_link detects. EXPECT is used because a constructor cannot end the test.
  explicit Planted(Kind kind) {
    write_file(victim(), "victim");
    switch (kind) {
      case Kind::Missing:
        break;
      case Kind::Regular:
        write_file(target(), "old content");
        break;
      case Kind::LinkToFile:
        fs::create_symlink(victim(), target());
        break;
      case Kind::DanglingLink:
        fs::create_symlink(dir / "made-through-link", target());
        break;
      case Kind::Fifo:
        EXPECT_EQ(::mkfifo(target().c_str(), 0666), 0);
        break;
      case Kind::LinkToFifo:
        EXPECT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
        fs::create_symlink(dir / "pipe", target());
        break;
      case Kind::Folder:
        fs::create_directories(target());
        break;
    }
  }
  fs::path target() const { return dir / "target"; }
  fs::path victim() const { return dir / "victim"; }
  bool nothing_made_through_a_link() const {
    return read_file(victim()) == "victim" && !fs::exists(dir / "made-through-link");
  }

  TempDir dir;
};

// The code for a non-regular file comes from the library itself. The others are plain system
// codes, compared by value with what the helpers return.
const std::error_code kNotRegular = qs::not_a_regular_file_error();
const std::error_code kIsFolder(EISDIR, std::system_category());
const std::error_code kNoEntry(ENOENT, std::system_category());
const std::error_code kExists(EEXIST, std::system_category());

TEST(OpenRegularFile, OpensOnlyARegularFileAndNeverWaitsOrGoesThroughALink) {
  struct Row {
    OpenFor how;
    Links links;
    Kind kind;
    std::optional<std::error_code> error;  // none: opened
  };
  // With links refused, any link is kNotRegular, even one to a regular file. With links followed,
  // a link to a file opens but one to a FIFO is still refused. CreatingNew answers EEXIST for any
  // entry, a dangling link included, so it never creates through a link.
  const Row rows[] = {
      {OpenFor::Reading, Links::Refused, Kind::Missing, kNoEntry},
      {OpenFor::Reading, Links::Refused, Kind::Regular, std::nullopt},
      {OpenFor::Reading, Links::Refused, Kind::LinkToFile, kNotRegular},
      {OpenFor::Reading, Links::Refused, Kind::DanglingLink, kNotRegular},
      {OpenFor::Reading, Links::Refused, Kind::Fifo, kNotRegular},
      {OpenFor::Reading, Links::Refused, Kind::Folder, kIsFolder},
      {OpenFor::Reading, Links::Followed, Kind::LinkToFile, std::nullopt},
      {OpenFor::Reading, Links::Followed, Kind::LinkToFifo, kNotRegular},
      {OpenFor::Reading, Links::Followed, Kind::Fifo, kNotRegular},
      {OpenFor::Reading, Links::Followed, Kind::Folder, kIsFolder},
      {OpenFor::Replacing, Links::Refused, Kind::Missing, std::nullopt},
      {OpenFor::Replacing, Links::Refused, Kind::Regular, std::nullopt},
      {OpenFor::Replacing, Links::Refused, Kind::LinkToFile, kNotRegular},
      {OpenFor::Replacing, Links::Refused, Kind::DanglingLink, kNotRegular},
      {OpenFor::Replacing, Links::Refused, Kind::Fifo, kNotRegular},
      {OpenFor::Replacing, Links::Refused, Kind::Folder, kIsFolder},
      {OpenFor::Updating, Links::Refused, Kind::Regular, std::nullopt},
      {OpenFor::Updating, Links::Refused, Kind::LinkToFile, kNotRegular},
      {OpenFor::Updating, Links::Refused, Kind::DanglingLink, kNotRegular},
      {OpenFor::Updating, Links::Refused, Kind::Fifo, kNotRegular},
      {OpenFor::Updating, Links::Refused, Kind::Folder, kIsFolder},
      {OpenFor::CreatingNew, Links::Refused, Kind::Missing, std::nullopt},
      {OpenFor::CreatingNew, Links::Refused, Kind::Regular, kExists},
      {OpenFor::CreatingNew, Links::Refused, Kind::LinkToFile, kExists},
      {OpenFor::CreatingNew, Links::Refused, Kind::DanglingLink, kExists},
      {OpenFor::CreatingNew, Links::Refused, Kind::Fifo, kExists},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(name_of(row.kind)) + " how " + std::to_string(int(row.how)) +
                 (row.links == Links::Followed ? " links followed" : ""));
    // A new Planted per row gives each row its own folder.
    const Planted planted(row.kind);
    auto opened =
        call_or_end([&] { return qs::open_regular_file(planted.target(), row.how, row.links); },
                    "open_regular_file");
    EXPECT_TRUE(planted.nothing_made_through_a_link());
    if (row.error) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), *row.error) << opened.error().message();
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().message();
    const int fd = opened.value().get();
    // The descriptor answered blocks as usual and is not inherited by a program started later.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Replacing truncates to 0 bytes; Updating keeps the 11 bytes of "old content".
    if (row.how == OpenFor::Replacing) {
      EXPECT_EQ(st.st_size, 0);
    }
    if (row.how == OpenFor::Updating) {
      EXPECT_EQ(st.st_size, 11);
    }
  }
}

TEST(OpenRegularFile, APipeWithAPeerIsRefusedWithoutAByteWrittenIntoIt) {
  // Opening the read end first, and non-blocking, means that a write-side open of the FIFO would
  // not wait for a peer.
  const Planted planted(Kind::Fifo);
  // A reader holds the pipe open, so that an open for writing would succeed at once.
  const qs::UniqueFd reader(::open(planted.target().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  auto written = call_or_end([&] { return qs::write_whole_file(planted.target(), "answer"); },
                             "write_whole_file");
  EXPECT_EQ(written, kNotRegular);
  char byte = 0;
  // With no writer ever attached, read answers 0 or fails, so a result of at most 0 shows no byte
  // reached the pipe.
  EXPECT_LE(::read(reader.get(), &byte, 1), 0);
}

TEST(WholeFile, ReadsAndReplacesAWholeRegularFileOnly) {
  TempDir dir;
  // More than one read's worth.
  std::string big;
  // Appends "0,", "1,", "2," and so on until the string holds at least 300000 bytes.
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ',';
  write_file(dir / "big", big);
  auto read = qs::read_whole_file(dir / "big");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), big);
  write_file(dir / "empty", "");
  EXPECT_EQ(qs::read_whole_file(dir / "empty").value(), "");

  // write_whole_file answers an error code, so false means success; reading back "short" over the
  // longer file shows it was truncated.
  EXPECT_FALSE(qs::write_whole_file(dir / "big", "short"));
  EXPECT_EQ(read_file(dir / "big"), "short");
  EXPECT_FALSE(qs::write_whole_file(dir / "new", "fresh"));
  EXPECT_EQ(read_file(dir / "new"), "fresh");

  for (const Kind kind : {Kind::LinkToFile, Kind::DanglingLink, Kind::Fifo, Kind::Folder}) {
    SCOPED_TRACE(name_of(kind));
    const Planted planted(kind);
    auto bytes =
        call_or_end([&] { return qs::read_whole_file(planted.target()); }, "read_whole_file");
    EXPECT_FALSE(bytes);
    const auto written = call_or_end(
        [&] { return qs::write_whole_file(planted.target(), "answer"); }, "write_whole_file");
    // True here means an error was returned for every planted kind.
    EXPECT_TRUE(written);
    EXPECT_TRUE(planted.nothing_made_through_a_link());
  }
  EXPECT_EQ(qs::os_error_display(kNotRegular), "not a regular file");
}

// The dangling link counts as an entry, but path_exists follows it and finds nothing.
TEST(EntryExists, CountsALinkItselfWhereTheFollowingTestDoesNot) {
  const Planted dangling(Kind::DanglingLink);
  EXPECT_TRUE(qs::entry_exists(dangling.target()));
  EXPECT_FALSE(qs::path_exists(dangling.target()));
  const Planted missing(Kind::Missing);
  EXPECT_FALSE(qs::entry_exists(missing.target()));
}

}  // namespace
