/*
 * Checks that status_text joins a code with its reason phrase, and gives codes with no known
 * phrase, such as 299 and 599, a placeholder.
 */
#include "platform/http/status.hpp"

#include <gtest/gtest.h>

TEST(StatusText, ShowsTheCodeWithItsStandardReasonPhrase) {
  EXPECT_EQ(qs::http::status_text(404), "404 Not Found");
  EXPECT_EQ(qs::http::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(qs::http::status_text(418), "418 I'm a teapot");
  EXPECT_EQ(qs::http::status_text(599), "599 <unknown status code>");
  EXPECT_EQ(qs::http::status_text(299), "299 <unknown status code>");
}
