/*
 * Tests the progress helpers: the percent from total and downloaded bytes, the average speed since
 * the start, and the event's field order and number types.
 */
#include "src/commands/download/progress.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace qs::download;

TEST(DownloadProgressEvent, PercentDividesBeforeMultiplyingAndIsZeroWithoutATotal) {
  // Arguments are total then downloaded: 1 of 3 equals exactly (1/3)*100, which only holds when
  // division comes first.
  EXPECT_EQ(progress_percent(3, 1), (1.0 / 3.0) * 100.0);
  EXPECT_EQ(progress_percent(0, 5), 0.0);
  EXPECT_EQ(progress_percent(800'000'000, 20'000'000), 2.5);
  EXPECT_EQ(progress_percent(10, 20), 200.0);  // never clamped
}

TEST(DownloadProgressEvent, SpeedIsTheAverageSinceTheStart) {
  EXPECT_EQ(average_speed(10'000'000, 4s), 2'500'000u);
  EXPECT_EQ(average_speed(10, 3s), 3u);  // truncated
  // Zero elapsed time gives zero instead of dividing by zero.
  EXPECT_EQ(average_speed(10, 0s), 0u);
}

TEST(DownloadProgressEvent, IsWrittenWithItsFourFieldsInOrder) {
  const nlohmann::ordered_json j = make_progress_event(4, 1, 7);
  EXPECT_EQ(j.dump(), R"({"total_bytes":4,"downloaded_bytes":1,"percent":25.0,"speed_bps":7})");
  EXPECT_TRUE(j["total_bytes"].is_number_unsigned());
  EXPECT_TRUE(j["percent"].is_number_float());
}
