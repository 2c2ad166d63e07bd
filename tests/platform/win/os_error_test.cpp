/*
 * Tests that os_error_message gives the system's text for a code on one line with no trailing
 * space, that os_error_display appends " (os error N)" to it, and that is_permission_denied picks
 * out the codes refusing access. The codes come from a table of the build's own system.
 */
#include "platform/win/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct OsErrorCase {
  int code;
  bool permission_denied;
};

// Codes of the system the build runs on: Win32 and Winsock codes on Windows, errno here.
#ifdef _WIN32
const OsErrorCase kCases[] = {{5, true}, {10013, true}, {183, false}, {2, false}, {3, false}};
#else
const OsErrorCase kCases[] = {{EACCES, true}, {EPERM, true}, {EEXIST, false}, {ENOENT, false}};
#endif

TEST(OsError, ShowsTheSystemsMessageAndTheCode) {
  for (const auto& c : kCases) {
    const std::string message = qs::win::os_error_message(c.code);
    const std::string display = qs::win::os_error_display(c.code);
    EXPECT_FALSE(message.empty()) << c.code;
    // A message must not break across lines, because the display puts the code right after it.
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_NE(message.back(), ' ') << message;
    EXPECT_EQ(display, message + " (os error " + std::to_string(c.code) + ")");
  }
}

TEST(OsError, KnowsWhichCodesRefuseAccess) {
  for (const auto& c : kCases)
    EXPECT_EQ(qs::win::is_permission_denied(c.code), c.permission_denied) << c.code;
}

#ifdef _WIN32
TEST(OsError, NamesACodeTheSystemHasNoMessageFor) {
  // A code the system has no message for is shown by its number in unsigned decimal, followed by
  // the error FormatMessageW() gave.
  EXPECT_EQ(qs::win::os_error_display(0x7FFF0001)
                .rfind("OS Error 2147418113 (FormatMessageW() returned error ", 0),
            0u);
}
#else
TEST(OsError, ShowsTheMessagesOfThisSystem) {
  EXPECT_EQ(qs::win::os_error_display(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(qs::win::os_error_display(EEXIST), "File exists (os error 17)");
}
#endif

}  // namespace
