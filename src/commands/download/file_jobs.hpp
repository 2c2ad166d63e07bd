// The file work of the downloads: each operation as a blocking function (in `blocking`) and as a
// job on the blocking pool whose failures are the installer's I/O errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/base/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/commands/download/artifacts.hpp"
#include "src/error.hpp"
#include "src/files.hpp"

namespace qs::download {

// Where a package is written until it is complete and verified: beside its destination, under a
// name that nothing takes for the package itself.
std::filesystem::path partial_path(const std::filesystem::path& dest);

// The start of the error text of a download folder that is not this user's alone; its path follows.
inline constexpr const char* kFolderNotPrivate =
    "the download folder is not private to this user: ";

// The error of a folder in a shared base that another user could reach: a link, something other
// than a folder, a folder of another owner or one that others can write.
std::error_code not_a_private_folder_error();

namespace blocking {

// Makes `folder` and every missing folder above it. In a shared base, where another user may have
// made it first, only `folder` itself is made, private to this user (0700), and it is kept only
// when it is a real folder (not a link) of this user's that no one else can write; an existing
// one that passes is made private too. Anything else answers not_a_private_folder_error().
std::error_code make_folder(const std::filesystem::path& folder, FolderBase base = FolderBase::Own);
// Removes the file if it is there; the outcome does not matter to any caller.
void remove_file(const std::filesystem::path& file);
// The length of the file: of what a link names when links are followed, else of what stands at
// the path itself.
Result<std::uint64_t, std::error_code> file_size(const std::filesystem::path& file,
                                                 Links links = Links::Followed);
// Creates `dest` afresh for writing, with the owner's execute bit: a downloaded package is
// runnable, as a downloaded .exe is on Windows. Whatever stood at `dest` (a stale file, a link, a
// pipe) is removed first, never what a link names, and the new file is created exclusively, so
// that nothing planted there can be written through.
Result<UniqueFd, std::error_code> create_download_file(const std::filesystem::path& dest);
// Gives the regular file at `file` its owner's execute bit when it lacks it (a package restored
// from a backup or placed by hand). A link or anything but a regular file is left as it is.
std::error_code make_runnable(const std::filesystem::path& file);
// Moves the finished file `from` onto `dest` in one step, replacing what is there.
std::error_code move_into_place(const std::filesystem::path& from,
                                const std::filesystem::path& dest);
// Copies `from` over `dest` as a downloaded package, through `dest`'s partial name so that no
// half-copied file ever stands at `dest`. A source that is the destination itself is left as it
// is; a copy that fails removes what it wrote and answers the system's error. The source is the
// user's own file, so a link to it is followed, but only a regular file is copied: a pipe or a
// device there is an error, never a wait.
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

// A folder that fails the rule of a shared base is the I/O error kFolderNotPrivate with its path.
rt::Task<Outcome<void>> make_folder(asio::thread_pool& pool, std::filesystem::path folder,
                                    FolderBase base = FolderBase::Own);
rt::Task<void> remove_file(asio::thread_pool& pool, std::filesystem::path file);
rt::Task<Outcome<std::uint64_t>> file_size(asio::thread_pool& pool, std::filesystem::path file,
                                           Links links = Links::Followed);

}  // namespace qs::download
