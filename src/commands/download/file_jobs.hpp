// The file work of the downloads: each operation as a blocking function (in `blocking`) and as a
// job on the blocking pool whose failures are the installer's I/O errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/base/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/error.hpp"

namespace qs::download {

// An open file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and answers the outcome (a deferred write error shows here).
  std::error_code close();

 private:
  int fd_ = -1;
};

// Where a package is written until it is complete and verified: beside its destination, under a
// name that nothing takes for the package itself.
std::filesystem::path partial_path(const std::filesystem::path& dest);

namespace blocking {

std::error_code make_folder(const std::filesystem::path& folder);
// Removes the file if it is there; the outcome does not matter to any caller.
void remove_file(const std::filesystem::path& file);
// The length of the file (links followed).
Result<std::uint64_t, std::error_code> file_size(const std::filesystem::path& file);
// Creates (or truncates) `dest` for writing, with the owner's execute bit: a downloaded package
// is runnable, as a downloaded .exe is on Windows.
Result<UniqueFd, std::error_code> create_download_file(const std::filesystem::path& dest);
// Gives the regular file at `file` its owner's execute bit when it lacks it (a package restored
// from a backup or placed by hand). A link or anything but a regular file is left as it is.
std::error_code make_runnable(const std::filesystem::path& file);
// Moves the finished file `from` onto `dest` in one step, replacing what is there.
std::error_code move_into_place(const std::filesystem::path& from,
                                const std::filesystem::path& dest);
// Writes all of `data` at the file's position.
std::error_code write_all(int fd, std::string_view data);
// Copies `from` over `dest` as a downloaded package, through `dest`'s partial name so that no
// half-copied file ever stands at `dest`. A source that is the destination itself is left as it
// is; a copy that fails removes what it wrote and answers the system's error.
std::error_code copy_local_file(const std::filesystem::path& from,
                                const std::filesystem::path& dest);

}  // namespace blocking

namespace detail {

template <class R>
struct FileJobValue;
template <>
struct FileJobValue<std::error_code> {
  using type = void;
};
template <>
struct FileJobValue<void> {
  using type = void;
};
template <class T>
struct FileJobValue<Result<T, std::error_code>> {
  using type = T;
};

}  // namespace detail

// Runs `job` on the blocking pool: a job that is lost is "background task failed", a system
// error is an I/O error carrying it.
template <class F>
auto run_file_job(asio::thread_pool& pool, F job)
    -> rt::Task<Outcome<typename detail::FileJobValue<std::invoke_result_t<F>>::type>> {
  using R = std::invoke_result_t<F>;
  auto done = co_await rt::spawn_blocking(pool, std::move(job));
  if (!done.ok()) co_return err(InstallerError::io_text(kBackgroundTaskFailed));
  if constexpr (std::is_void_v<R>) {
    co_return Outcome<void>();
  } else if constexpr (std::is_same_v<R, std::error_code>) {
    if (const std::error_code ec = done.value()) co_return err(InstallerError::from_error_code(ec));
    co_return Outcome<void>();
  } else {
    auto& result = done.value();
    if (!result) co_return err(InstallerError::from_error_code(result.error()));
    co_return std::move(result).value();
  }
}

rt::Task<Outcome<void>> make_folder(asio::thread_pool& pool, std::filesystem::path folder);
rt::Task<void> remove_file(asio::thread_pool& pool, std::filesystem::path file);
rt::Task<Outcome<std::uint64_t>> file_size(asio::thread_pool& pool, std::filesystem::path file);

}  // namespace qs::download
