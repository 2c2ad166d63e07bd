// The advisory lock of a package file, held while a start, a download or a run of the installer
// uses the package, so that two installer processes (two windows opened at once) never check,
// write, remove or run the same file at the same time.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/commands/download/file_jobs.hpp"
#include "src/error.hpp"

namespace qs::download {

// The start of the error for a lock path taken by something other than a regular file (a link,
// a folder, a pipe); the path follows.
inline constexpr std::string_view kLockNotAFile = "the package's lock is not a regular file: ";

// How often a lock held elsewhere is tried again.
inline constexpr std::chrono::milliseconds kPackageLockPoll{200};

// A held lock on "<package>.lock" (flock, exclusive); released when closed or destroyed. The lock
// file stays in place: removing it would let two holders lock two different files.
class PackageLock {
 public:
  PackageLock() = default;
  explicit PackageLock(UniqueFd fd) : fd_(std::move(fd)) {}

  explicit operator bool() const { return static_cast<bool>(fd_); }
  void release() { (void)fd_.close(); }

 private:
  UniqueFd fd_;
};

std::filesystem::path lock_path_for(const std::filesystem::path& package);

namespace blocking {

// Opens (creating) the package's lock file and tries once to take its lock: the open file holding
// it, nothing while another open file of it holds it, or the system's error.
Result<std::optional<UniqueFd>, std::error_code> try_lock_package(
    const std::filesystem::path& package);

}  // namespace blocking

// Takes the package's lock, waiting while it is held elsewhere (another process, or another
// holder in this one) and trying again every `poll`; no thread waits meanwhile. The first wait is
// written to the console.
rt::Task<Outcome<PackageLock>> lock_package(asio::thread_pool& pool, std::filesystem::path package,
                                            std::chrono::milliseconds poll = kPackageLockPoll);

}  // namespace qs::download
