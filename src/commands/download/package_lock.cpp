#include "src/commands/download/package_lock.hpp"

// GCC 12 pairs Asio's coroutine-frame allocation (aligned_alloc) with the frame's own operator
// delete (which frees it correctly) and warns falsely once the frame's creation is inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "src/console.hpp"

namespace qs::download {

std::filesystem::path lock_path_for(const std::filesystem::path& package) {
  std::filesystem::path lock = package;
  lock += ".lock";
  return lock;
}

namespace blocking {

Result<std::optional<UniqueFd>, std::error_code> try_lock_package(
    const std::filesystem::path& package) {
  // Close-on-exec: a program started while the lock is held (the installer itself) must not keep
  // it after this process lets it go.
  UniqueFd fd(::open(lock_path_for(package).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return err(std::error_code(errno, std::system_category()));
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<UniqueFd>(std::move(fd));
    if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
    if (errno != EINTR) return err(std::error_code(errno, std::system_category()));
  }
}

}  // namespace blocking

rt::Task<Outcome<PackageLock>> lock_package(asio::thread_pool& pool, std::filesystem::path package,
                                            std::chrono::milliseconds poll) {
  bool waited = false;
  for (;;) {
    auto attempt = [package] { return blocking::try_lock_package(package); };
    QS_CO_TRY(held, co_await run_file_job(pool, std::move(attempt)));
    if (held) co_return PackageLock(std::move(*held));
    if (!waited) {
      console_line("Waiting for another installer to finish with: " + package.string());
      waited = true;
    }
    co_await rt::sleep_for(poll);
  }
}

}  // namespace qs::download
