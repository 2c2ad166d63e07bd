#include "src/commands/installer/questionnaire.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "fixtures/as_user.hpp"
#include "src/commands/installer/standins.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The command is registered on the harness's table at construction, so each test calls it by name
// through `write()`. `folder()` and `file()` name the place the command is expected to write to.
class Questionnaire : public ::testing::Test {
 protected:
  Questionnaire() { qs::installer::register_questionnaire_command(t.table); }

  qs::Answer write(json args) { return t.call("write_questionnaire", std::move(args)); }
  fs::path folder() const { return home / "config" / "Quarro" / "Quarro Studio"; }
  fs::path file() const { return folder() / "questionnaire.json"; }

  qs::testing::StandInHome home;
  qs::testing::TableHarness t;
};

TEST_F(Questionnaire, WritesTheThreeKeysInOrderCompactlyInNewFolders) {
  // Bounded by the C library's own clock rather than the function that makes the stamp, so that a
  // stamp in any other unit than whole seconds since 1970 falls outside.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const auto answer = write({{"persona", "composer"}});
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  const std::string text = qs::testing::read_file(file());
  const auto record = json::parse(text);
  const auto stamp = record["timestamp"].get<std::uint64_t>();
  // The stamp must lie within [before, after] in whole seconds. A stamp in milliseconds would be
  // about a thousand times too large and fail the upper bound.
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // The whole text is compared, which fixes the key order, the absence of spaces and the absence
  // of a trailing newline. Only the stamp is spliced in as read.
  EXPECT_EQ(text, R"({"installer_version":"1.0.3","persona":"composer","timestamp":)" +
                      std::to_string(stamp) + "}");
}

// The rows cover quotes and backslashes, the empty string, and a non-ASCII letter with a newline,
// and each must read back unchanged from the written file. `questionnaire_text` is also checked
// directly with a fixed stamp of 7.
TEST_F(Questionnaire, EscapesQuotesAndBackslashesSoThatTheRoleReadsBackUnchanged) {
  for (const std::string& persona :
       {std::string("say \"hi\" \\ back\\slash"), std::string(""), std::string("é\n")}) {
    EXPECT_TRUE(write({{"persona", persona}}).ok);
    EXPECT_EQ(json::parse(qs::testing::read_file(file()))["persona"], persona);
  }
  EXPECT_EQ(qs::installer::questionnaire_text("1.0.3", "a\"b\\c", 7),
            R"({"installer_version":"1.0.3","persona":"a\"b\\c","timestamp":7})");
}

// The first role is longer than the second, so a write that overwrote in place without truncating
// would leave "longer" behind.
TEST_F(Questionnaire, ASecondWriteReplacesTheFirstWhole) {
  EXPECT_TRUE(write({{"persona", "a much longer first role"}}).ok);
  EXPECT_TRUE(write({{"persona", "dj"}}).ok);
  const std::string text = qs::testing::read_file(file());
  EXPECT_EQ(json::parse(text)["persona"], "dj");
  EXPECT_EQ(text.find("longer"), std::string::npos);
}

// Both a missing key and an explicit null answer null without creating any folder under config.
TEST_F(Questionnaire, NoRoleWritesNothingAndCreatesNoFolder) {
  EXPECT_EQ(write(json::object()).value, nullptr);
  EXPECT_EQ(write({{"persona", nullptr}}).value, nullptr);
  EXPECT_FALSE(fs::exists(home / "config" / "Quarro"));
}

TEST_F(Questionnaire, ARoleThatIsNotTextIsRefusedAndTouchesNoFile) {
  const auto answer = write({{"persona", 5}});
  EXPECT_FALSE(answer.ok);
  // The refusal names the argument and the command, then the decoder's type message.
  EXPECT_EQ(answer.value,
            "invalid args `persona` for command `write_questionnaire`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_FALSE(fs::exists(home / "config" / "Quarro"));
}

// Run as an unprivileged user (root writes a read-only file regardless): the inner run writes over
// a read-only questionnaire of its own and must answer null and leave the file as it was.
TEST_F(Questionnaire, AReadOnlyFileInItsPlaceIsLeftAloneWithoutAReport) {
  if (!qs::testing::runs_as_user(qs::testing::kNobody)) return;
  qs::testing::write_file(file(), "kept");
  // `owner_read` alone removes every write bit, so opening the file for writing fails for a
  // non-root user.
  fs::permissions(file(), fs::perms::owner_read);
  EXPECT_EQ(write({{"persona", "composer"}}).value, nullptr);
  EXPECT_EQ(qs::testing::read_file(file()), "kept");
}

// The file's place holds a pipe, a link to an existing file, or a link to a path that does not
// exist. The write must answer ok with null, leave the entry's type as it was, keep the victim's
// text and never create the link's target. It must also return rather than block on the pipe.
TEST_F(Questionnaire, APipeOrALinkInItsPlaceIsLeftAloneWithoutAReport) {
  const fs::path victim = home / "victim.json";
  const fs::path never_made = home / "made-through-link.json";
  struct Row {
    const char* name;
    fs::file_type kind;
    fs::path link_to;
  };
  const Row rows[] = {
      {"fifo", fs::file_type::fifo, {}},
      {"link_to_a_file", fs::file_type::symlink, victim},
      {"dangling_link", fs::file_type::symlink, never_made},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row resets the victim's text and removes the previous row's entry before it makes its
    // own.
    qs::testing::write_file(victim, "kept");
    fs::create_directories(folder());
    fs::remove(file());
    if (row.kind == fs::file_type::fifo) {
      ASSERT_EQ(::mkfifo(file().c_str(), 0666), 0);
    } else {
      fs::create_symlink(row.link_to, file());
    }
    const auto answer = write({{"persona", "composer"}});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    // `symlink_status` looks at the entry itself rather than its target, so a link that was
    // replaced by a regular file would fail here.
    EXPECT_EQ(fs::symlink_status(file()).type(), row.kind);
    EXPECT_EQ(qs::testing::read_file(victim), "kept");
    EXPECT_FALSE(fs::exists(never_made));
  }
}

}  // namespace
