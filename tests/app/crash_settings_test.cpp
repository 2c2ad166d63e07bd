/*
 * Checks that the built-in DSN parses and that release_name, which crash_options also carries, is
 * one shared string object in every thread.
 */
#include "src/app/crash_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qs::app {
namespace {

TEST(CrashSettings, theBuiltInDsnParses) {
  const crash::DsnParse parsed = crash::parse_dsn(crash_options().dsn);
  EXPECT_TRUE(parsed) << parsed.error();
}

TEST(ReleaseName, isPackageAtVersionAndTheSameTextInEveryThread) {
  EXPECT_EQ(release_name(), "qs-rudu-installer@1.0.3");
  EXPECT_EQ(crash_options().release, release_name());

  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  // Each of eight threads stores the address release_name returns; equal addresses mean one
  // object, not a copy per thread.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &release_name(); });
  for (auto& thread : threads) thread.join();
  for (const std::string* name : seen) EXPECT_EQ(name, &release_name());
}

}  // namespace
}  // namespace qs::app
