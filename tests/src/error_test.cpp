/*
 * Checks InstallerError's display text: each kind puts its own prefix before the text. An error
 * built from a std::error_code shows the system's message followed by "(os error N)" with the
 * code's number.
 */
#include "src/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

TEST(InstallerError, DisplayTextIsTheKindsPrefixFollowedByTheText) {
  EXPECT_EQ(qs::InstallerError::install("Installation cancelled by user").display(),
            "Install error: Installation cancelled by user");
  EXPECT_EQ(qs::InstallerError::download("HTTP 404 Not Found from x").display(),
            "Download error: HTTP 404 Not Found from x");
  EXPECT_EQ(qs::InstallerError::http("Couldn't connect to server").display(),
            "HTTP error: Couldn't connect to server");
  EXPECT_EQ(qs::InstallerError::io_text(qs::kBackgroundTaskFailed).display(),
            "IO error: background task failed");
}

TEST(InstallerError, AMissingFileShowsTheSystemsMessageAndItsCode) {
  // Asks for the size of a path that cannot exist, so the code under test gets the ENOENT the
  // library really reports rather than one built by hand.
  std::error_code ec;
  (void)std::filesystem::file_size("/nonexistent/definitely/missing", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(qs::InstallerError::from_error_code(ec).display(),
            "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(qs::InstallerError::from_error_code(std::error_code(EACCES, std::system_category()))
                .display(),
            "IO error: Permission denied (os error 13)");
}

}  // namespace
