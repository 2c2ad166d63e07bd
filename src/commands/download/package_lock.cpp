/*
 * Takes an exclusive flock on a "<package>.lock" file beside the package, so that only one
 * installer process works on that package at a time. The blocking try_lock_package opens the lock
 * file and makes one attempt that does not wait. lock_package runs that attempt on the thread pool
 * and, while the lock is busy, sleeps for the poll interval between attempts.
 */
#include "src/commands/download/package_lock.hpp"

#include <sys/file.h>

#include <cerrno>

#include "src/console.hpp"

namespace qs::download {

std::filesystem::path lock_path_for(const std::filesystem::path& package) {
  std::filesystem::path lock = package;
  // Appending to the last component turns "a/setup.exe" into "a/setup.exe.lock" beside it, not a
  // path inside it.
  lock += ".lock";
  return lock;
}

namespace blocking {

Result<std::optional<UniqueFd>, std::error_code> try_lock_package(
    const std::filesystem::path& package) {
  // Close-on-exec: a program started while the lock is held (the installer itself) must not keep
  // it after this process lets it go. Never through a link: what it names is not the program's.
  auto opened = open_regular_file(lock_path_for(package), OpenFor::Updating);
  if (!opened) return err(opened.error());
  UniqueFd fd = std::move(opened).value();
  for (;;) {
    // LOCK_NB makes flock return at once; a lock held through another open file description, even
    // one in this process, fails it with EWOULDBLOCK.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<UniqueFd>(std::move(fd));
    // Busy: an empty optional, and the opened file is dropped here, so the next try opens it
    // again.
    if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
    // EINTR means a signal cut the call short, so the loop tries again; any other errno becomes
    // the error.
    if (errno != EINTR) return err(std::error_code(errno, std::system_category()));
  }
}

}  // namespace blocking

rt::Task<Outcome<PackageLock>> lock_package(asio::thread_pool& pool, std::filesystem::path package,
                                            std::chrono::milliseconds poll) {
  bool waited = false;
  for (;;) {
    // The path is copied into the job because the job runs on a pool thread while this coroutine
    // is suspended.
    auto attempt = [package] { return blocking::try_lock_package(package); };
    auto tried = co_await rt::spawn_blocking(pool, std::move(attempt));
    // This is the pool job failing to run, not the lock attempt failing.
    if (!tried.ok()) co_return err(InstallerError::io_text(kBackgroundTaskFailed));
    auto& held = tried.value();
    if (!held) {
      const std::error_code ec = held.error();
      // An open that refused a link or a non-regular file gets a message that names the lock path.
      if (is_not_a_regular_file(ec))
        co_return err(
            InstallerError::io_text(std::string(kLockNotAFile) + lock_path_for(package).string()));
      co_return err(InstallerError::from_error_code(ec));
    }
    // Lock taken: the file moves into the PackageLock, which holds the lock until it is released.
    if (held.value()) co_return PackageLock(std::move(*held.value()));
    // Only the first busy attempt prints, so a long wait writes one line, not one line per poll.
    if (!waited) {
      console_line("Waiting for another installer to finish with: " + package.string());
      waited = true;
    }
    // A timer wait, so no pool thread is held between attempts.
    co_await rt::sleep_for(poll);
  }
}

}  // namespace qs::download
