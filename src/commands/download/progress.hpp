// The progress record of both progress events and of "get_download_progress", and its emission.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/app_handle.hpp"

namespace qs::download {

struct DownloadProgressEvent {
  std::uint64_t total_bytes = 0;
  std::uint64_t downloaded_bytes = 0;
  double percent = 0.0;
  std::uint64_t speed_bps = 0;
  bool operator==(const DownloadProgressEvent&) const = default;
};

// downloaded ÷ total × 100 in double precision, 0.0 for a total of 0; never clamped.
double progress_percent(std::uint64_t total, std::uint64_t downloaded);

// The average rate since the transfer began: written ÷ elapsed seconds, truncated; 0 when no
// time has passed.
std::uint64_t average_speed(std::uint64_t written, std::chrono::nanoseconds elapsed);

DownloadProgressEvent make_progress_event(std::uint64_t total, std::uint64_t downloaded,
                                          std::uint64_t speed);

void to_json(nlohmann::ordered_json& j, const DownloadProgressEvent& e);

// Emits the record under `event`; a refused emission is ignored.
void emit_download_progress(AppHandle& app, std::string_view event, std::uint64_t total,
                            std::uint64_t downloaded, std::uint64_t speed);

}  // namespace qs::download
