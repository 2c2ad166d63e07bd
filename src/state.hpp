// State shared between tasks for the life of the process: the installer download's byte counters,
// the extension download's status with its notifier, the downloads in flight, the installer run's
// gate and the cached product version.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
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
// each change. Copies share both parts. The status is read and changed only through
// get_ccx_status and set_ccx_status.
class CcxDownloadState {
 public:
  CcxDownloadState();

  rt::Notifier& notifier() const { return *notifier_; }

 private:
  friend CcxDownloadStatus get_ccx_status(const CcxDownloadState& state);
  friend void set_ccx_status(const CcxDownloadState& state, CcxDownloadStatus status);

  struct Guarded {
    std::mutex mutex;
    CcxDownloadStatus status{CcxPending{}};
    bool poisoned = false;
  };
  std::shared_ptr<Guarded> status_;
  std::shared_ptr<rt::Notifier> notifier_;
};

// Copies the status. A lock broken by an earlier failure inside it raises Panic.
CcxDownloadStatus get_ccx_status(const CcxDownloadState& state);

// Replaces the status, releases the lock, then wakes every armed waiter (also when the new status
// equals the old one).
void set_ccx_status(const CcxDownloadState& state, CcxDownloadStatus status);

inline constexpr const char* kCcxLockPoisoned = "ccx download status lock poisoned";

// The destinations that a start or a download task is working on, so that a second start of the
// same artifact leaves the running one alone.
class InFlightDownloads {
 public:
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&&) noexcept = default;
    Claim& operator=(Claim&&) noexcept = default;
    ~Claim() { release(); }
    explicit operator bool() const { return owner_ != nullptr; }
    void release() {
      if (owner_) owner_->release(key_);
      owner_.reset();
    }

   private:
    friend class InFlightDownloads;
    Claim(std::shared_ptr<InFlightDownloads> owner, std::string key)
        : owner_(std::move(owner)), key_(std::move(key)) {}
    std::shared_ptr<InFlightDownloads> owner_;
    std::string key_;
  };

  // Claims `dest`; an empty claim when it is already claimed.
  static Claim claim(const std::shared_ptr<InFlightDownloads>& self,
                     const std::filesystem::path& dest);

 private:
  void release(const std::string& key);
  std::mutex mutex_;
  std::set<std::string> keys_;
};

// Marks the one run of the installer that may go on at a time.
class RunGate {
 public:
  // True when the caller now holds the gate; false while another holds it.
  bool try_enter() { return !busy_.exchange(true); }
  void leave() { busy_.store(false); }

 private:
  std::atomic<bool> busy_{false};
};

// The product version after its first successful fetch.
using VersionCache = rt::OnceCell<std::string>;

// The process-wide version cache, shared like the rest of the state above.
inline const std::shared_ptr<VersionCache> VERSION_CACHE = std::make_shared<VersionCache>();

}  // namespace qs
