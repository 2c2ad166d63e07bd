/*
 * Tests the content-location commands through the command table, over a fake application whose
 * drives sit in a temporary folder. Each test sets up the recorded-location file, a folder or the
 * fake picker's answer, then calls the command. It checks both the answer and what the picker
 * recorded; call_command blocks until the table replies.
 */
#include "src/commands/system/content_location.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "content_location_fixture.hpp"
#include "fixtures/bounded.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qs::testing::call_command;
using qs::testing::TempDir;
using qs::testing::write_file;

class ContentLocation : public qs::testing::ContentLocationTest {
 protected:
  // The file that get_existing_content_location reads the recorded location from, on drive c.
  fs::path recorded_file() const {
    return drive('c') / "ProgramData" / "Quarro" / "Quarro Studio" / "samplesPath.txt";
  }
};

TEST_F(ContentLocation, TheRecordedLocationIsTrimmedOrNull) {
  struct Row {
    const char* name;
    std::optional<std::string> contents;  // none: no file
    json expected;
  };
  // Each row expects white space at the start and end to be cut, while inner blanks and a leading
  // byte order mark stay. Text that is blank, empty, missing or not valid UTF-8 answers null, with
  // ok still set.
  const Row rows[] = {
      {"crlf", "D:\\Quarro Sounds\r\n", "D:\\Quarro Sounds"},
      {"unicode_white_space", "\xE3\x80\x80\tD:\\Sounds\xC2\xA0\xE2\x80\xA9", "D:\\Sounds"},
      {"byte_order_mark_stays",
       "\xEF\xBB\xBF"
       "D:\\Sounds\n",
       "\xEF\xBB\xBF"
       "D:\\Sounds"},
      {"inner_blanks_stay", " D:\\My  Sounds ", "D:\\My  Sounds"},
      {"only_white_space", " \r\n\t\xC2\x85 ", nullptr},
      {"empty", "", nullptr},
      {"missing", std::nullopt, nullptr},
      {"invalid_utf8", "D:\\Sounds\xC3\x28", nullptr},
      {"utf16_surrogate_in_utf8", "D:\\\xED\xA0\x80", nullptr},
  };
  for (const auto& row : rows) {
    std::error_code ec;
    // The file is removed first so that a row without contents sees no file rather than the
    // previous row's; the error code keeps an already missing file from throwing.
    fs::remove(recorded_file(), ec);
    if (row.contents) write_file(recorded_file(), *row.contents);
    auto answer = call_command(table, "get_existing_content_location");
    ASSERT_TRUE(answer) << row.name;
    EXPECT_TRUE(answer->ok) << row.name;
    EXPECT_EQ(answer->value, row.expected) << row.name;
  }
}

TEST_F(ContentLocation, ARecordedLocationThatCannotBeReadIsNull) {
  fs::create_directories(recorded_file());  // a folder where the file should be
  auto answer = call_command(table, "get_existing_content_location");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, json(nullptr));
}

TEST_F(ContentLocation, ARecordedLocationThatIsAPipeIsNullWithoutWaiting) {
  fs::create_directories(recorded_file().parent_path());
  // A pipe opened for reading with no writer blocks an ordinary open, so a null answer here shows
  // the command does not wait on it.
  ASSERT_EQ(::mkfifo(recorded_file().c_str(), 0666), 0);
  auto answer = qs::testing::call_or_end(
      [this] { return call_command(table, "get_existing_content_location"); },
      "get_existing_content_location");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, json(nullptr));
}

TEST_F(ContentLocation, DiskSpaceAnswersTotalThenAvailableBytesOrNull) {
  TempDir folder;
  auto answer = call_command(table, "get_disk_space", json{{"path", folder.path().string()}});
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok);
  ASSERT_TRUE(answer->value.is_object()) << answer->value.dump();
  ASSERT_EQ(answer->value.size(), 2u);
  // The key order is checked too: total_bytes comes first.
  EXPECT_EQ(answer->value.begin().key(), "total_bytes");
  EXPECT_EQ(answer->value["total_bytes"].get<std::uint64_t>(), fs::space(folder.path()).capacity);
  // Free space can change between calls, so only its type is checked, while the total must equal
  // the filesystem's capacity.
  EXPECT_TRUE(answer->value["available_bytes"].is_number_unsigned());

  // A drive letter with no host folder in the temporary drives answers null, with ok still set.
  auto missing = call_command(table, "get_disk_space", json{{"path", "Q:\\Sounds"}});
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->ok);
  EXPECT_EQ(missing->value, json(nullptr));
}

TEST_F(ContentLocation, ThePickerOpensWhereAskedWithItsTitleAndAnswersTheChosenFolderOrNull) {
  app->set_picker_answer("/home/ada/Quarro Sounds");
  auto chosen =
      call_command(table, "browse_directory", json{{"defaultPath", "C:\\Users\\ada\\Documents"}});
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(chosen->ok);
  EXPECT_EQ(chosen->value, json("/home/ada/Quarro Sounds"));

  app->set_picker_answer(std::nullopt);
  auto cancelled = call_command(table, "browse_directory", json{{"defaultPath", ""}});
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->ok);
  EXPECT_EQ(cancelled->value, json(nullptr));

  const auto calls = app->picker_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].start_folder, "C:\\Users\\ada\\Documents");
  EXPECT_EQ(calls[1].start_folder, "");
  for (const auto& c : calls) {
    EXPECT_EQ(c.title, "Choose content location");
    // The picker ran on a thread other than the test's, which is blocked waiting in call_command.
    EXPECT_NE(c.thread, std::this_thread::get_id());
  }
}

TEST_F(ContentLocation, ThePickerDoesNotOpenWithoutAStartingFolder) {
  // The key is spelled default_path instead of defaultPath, so argument checking rejects the call
  // before the picker is reached.
  auto answer = call_command(table, "browse_directory", json{{"default_path", "/tmp"}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, json("invalid args `defaultPath` for command `browse_directory`: "
                                "command browse_directory missing required key defaultPath"));
  EXPECT_TRUE(app->picker_calls().empty());
}

}  // namespace
