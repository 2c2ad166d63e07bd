#include "src/state.hpp"

namespace qs {

CcxDownloadState::CcxDownloadState()
    : status_(std::make_shared<Guarded>()), notifier_(std::make_shared<rt::Notifier>()) {}

CcxDownloadStatus CcxDownloadState::get() const {
  std::lock_guard lock(status_->mutex);
  if (status_->poisoned) throw Panic(kCcxLockPoisoned);
  try {
    return status_->status;
  } catch (...) {
    status_->poisoned = true;
    throw;
  }
}

void CcxDownloadState::set(CcxDownloadStatus status) const {
  {
    std::lock_guard lock(status_->mutex);
    if (status_->poisoned) throw Panic(kCcxLockPoisoned);
    try {
      status_->status = std::move(status);
    } catch (...) {
      status_->poisoned = true;
      throw;
    }
  }
  notifier_->notify_all();
}

InFlightDownloads::Claim InFlightDownloads::claim(const std::shared_ptr<InFlightDownloads>& self,
                                                  const std::filesystem::path& dest) {
  std::string key = dest.lexically_normal().string();
  std::lock_guard lock(self->mutex_);
  if (!self->keys_.insert(key).second) return {};
  return Claim(self, std::move(key));
}

void InFlightDownloads::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

}  // namespace qs
