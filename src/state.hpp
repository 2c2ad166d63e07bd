// State shared between tasks for the life of the process: the installer download's byte counters,
// the extension download's status with its notifier, and the cached product version.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "platform/base/panic.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/error.hpp"

namespace qs {

// Two independent counters; each change is one atomic store, each read one atomic load.
struct DownloadProgress {
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> downloaded{0};
};

struct CcxPending {
  bool operator==(const CcxPending&) const = default;
};
struct CcxReady {
  bool operator==(const CcxReady&) const = default;
};
struct CcxFailed {
  std::string text;
  bool operator==(const CcxFailed&) const = default;
};
struct CcxNotRequested {
  bool operator==(const CcxNotRequested&) const = default;
};
using CcxDownloadStatus = std::variant<CcxPending, CcxReady, CcxFailed, CcxNotRequested>;

// The extension download's status under a lock, and the notifier that wakes every waiter after
// each change. Copies share both parts.
class CcxDownloadState {
 public:
  CcxDownloadState();

  // Copies the status. A lock broken by an earlier failure inside it raises Panic.
  CcxDownloadStatus get() const;
  // Replaces the status, releases the lock, then wakes every armed waiter (also when the new
  // status equals the old one).
  void set(CcxDownloadStatus status) const;
  void set_ready() const { set(CcxReady{}); }

  rt::Notifier& notifier() const { return *notifier_; }

 private:
  struct Guarded {
    std::mutex mutex;
    CcxDownloadStatus status{CcxPending{}};
    bool poisoned = false;
  };
  std::shared_ptr<Guarded> status_;
  std::shared_ptr<rt::Notifier> notifier_;
};

inline CcxDownloadStatus get_ccx_status(const CcxDownloadState& s) { return s.get(); }
inline void set_ccx_status(const CcxDownloadState& s, CcxDownloadStatus v) { s.set(std::move(v)); }

inline constexpr const char* kCcxLockPoisoned = "ccx download status lock poisoned";

// The product version after its first successful fetch.
inline rt::OnceCell<std::string> VERSION_CACHE;

}  // namespace qs
