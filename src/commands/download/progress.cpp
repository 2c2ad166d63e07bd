/*
 * Derives the progress record's percentage and average speed and sends the record as an ordered
 * JSON event. make_progress_event fills in percent from the two counters, to_json fixes the key
 * names and their order, and emit_download_progress combines the two.
 */
#include "src/commands/download/progress.hpp"

namespace qs::download {

double progress_percent(std::uint64_t total, std::uint64_t downloaded) {
  // A total of 0 means the length is unknown, so the result is 0 and nothing is divided by zero.
  if (total == 0) return 0.0;
  // For example, 50 of 200 bytes gives 25.0, and a downloaded count above the total gives more
  // than 100.
  return (static_cast<double>(downloaded) / static_cast<double>(total)) * 100.0;
}

std::uint64_t average_speed(std::uint64_t written, std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // The negated test also sends a zero or negative elapsed time to 0.
  if (!(seconds > 0)) return 0;
  // For example, 3,000,000 bytes over 1.5 s gives 2,000,000.
  return static_cast<std::uint64_t>(static_cast<double>(written) / seconds);
}

DownloadProgressEvent make_progress_event(std::uint64_t total, std::uint64_t downloaded,
                                          std::uint64_t speed) {
  return {total, downloaded, progress_percent(total, downloaded), speed};
}

void to_json(nlohmann::ordered_json& j, const DownloadProgressEvent& e) {
  // Starting from an empty object makes the insertion order below the key order that ordered_json
  // keeps.
  j = nlohmann::ordered_json::object();
  j["total_bytes"] = e.total_bytes;
  j["downloaded_bytes"] = e.downloaded_bytes;
  j["percent"] = e.percent;
  j["speed_bps"] = e.speed_bps;
}

void emit_download_progress(AppHandle& app, std::string_view event, std::uint64_t total,
                            std::uint64_t downloaded, std::uint64_t speed) {
  (void)app.emit(event, nlohmann::ordered_json(make_progress_event(total, downloaded, speed)));
}

}  // namespace qs::download
