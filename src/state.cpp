/*
 * Implements the locked extension-download status and the set of claimed download destinations.
 * The status lock carries a poisoned flag: a throw while the lock is held sets it, and every later
 * get or set then raises Panic.
 */
#include "src/state.hpp"

namespace qs {

CcxDownloadState::CcxDownloadState()
    : status_(std::make_shared<Guarded>()), notifier_(std::make_shared<rt::Notifier>()) {}

CcxDownloadStatus get_ccx_status(const CcxDownloadState& state) {
  auto& guarded = *state.status_;
  std::lock_guard lock(guarded.mutex);
  if (guarded.poisoned) throw Panic(kCcxLockPoisoned);
  try {
    return guarded.status;
  } catch (...) {
    guarded.poisoned = true;
    throw;
  }
}

void set_ccx_status(const CcxDownloadState& state, CcxDownloadStatus status) {
  {
    auto& guarded = *state.status_;
    std::lock_guard lock(guarded.mutex);
    if (guarded.poisoned) throw Panic(kCcxLockPoisoned);
    try {
      guarded.status = std::move(status);
    } catch (...) {
      guarded.poisoned = true;
      throw;
    }
  }
  // Called after the lock is released, so woken waiters can read the status at once.
  state.notifier_->notify_all();
}

InFlightDownloads::Claim InFlightDownloads::claim(const std::shared_ptr<InFlightDownloads>& self,
                                                  const std::filesystem::path& dest) {
  // The normalized form is the key, so "a/./b" and "a/b" claim the same destination.
  std::string key = dest.lexically_normal().string();
  std::lock_guard lock(self->mutex_);
  // A key already present gives an empty claim, which converts to false.
  if (!self->keys_.insert(key).second) return {};
  return Claim(self, std::move(key));
}

void InFlightDownloads::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

}  // namespace qs
