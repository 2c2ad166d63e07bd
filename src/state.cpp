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

}  // namespace qs
