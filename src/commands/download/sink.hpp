// What one download reports to besides its events: the installer's byte counters, or the
// extension's status. Each artifact has one of the two; a sink without either reports nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/state.hpp"

namespace qs::download {

struct DownloadSink {
  std::shared_ptr<DownloadProgress> progress;
  std::optional<CcxDownloadState> ccx;

  void set_counters(std::uint64_t total, std::uint64_t downloaded) const {
    if (!progress) return;
    progress->total.store(total, std::memory_order_relaxed);
    progress->downloaded.store(downloaded, std::memory_order_relaxed);
  }
  void set_total(std::uint64_t total) const {
    if (progress) progress->total.store(total, std::memory_order_relaxed);
  }
  void set_downloaded(std::uint64_t downloaded) const {
    if (progress) progress->downloaded.store(downloaded, std::memory_order_relaxed);
  }
  // A start of the artifact has begun (and holds its claim).
  void set_pending() const {
    if (ccx) set_ccx_status(*ccx, CcxPending{});
  }
  // The artifact is in place.
  void set_ready() const {
    if (ccx) set_ccx_status(*ccx, CcxReady{});
  }
  // The artifact's download failed with this display text.
  void set_failed(std::string text) const {
    if (ccx) set_ccx_status(*ccx, CcxFailed{std::move(text)});
  }
};

}  // namespace qs::download
