#include "src/commands/download/file_jobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/win/os_error.hpp"

namespace qs::download {
namespace {

// The copy of a local file moves through one buffer of this size.
constexpr std::size_t kCopyBufferBytes = std::size_t{1} << 20;

class FolderCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "download folder"; }
  std::string message(int) const override { return "not a private folder"; }
};

// Why the folder at `folder` cannot be opened, as the error the caller is given: what is not
// a folder (a link, a pipe, a file) is not a private folder, nor is another user's folder that
// this user may not read; anything else keeps the system's error.
std::error_code unopened_folder_error(const std::filesystem::path& folder, int error) {
  if (error == ELOOP || error == ENOTDIR) return not_a_private_folder_error();
  if (error == EACCES) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && st.st_uid != ::geteuid())
      return not_a_private_folder_error();
  }
  return std::error_code(error, std::system_category());
}

// The folder at `folder` (in a base every user can write) made or kept as this user's alone.
std::error_code make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return win::last_os_error();
  // What stands there now, never what a link there names; a pipe or a file is no folder.
  const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) return unopened_folder_error(folder, errno);
  const UniqueFd fd(opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return win::last_os_error();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return not_a_private_folder_error();
  if ((st.st_mode & 07777) != S_IRWXU && ::fchmod(fd.get(), S_IRWXU) != 0)
    return win::last_os_error();
  return {};
}

std::error_code add_owner_execute(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return win::last_os_error();
  if ((st.st_mode & S_IXUSR) != 0) return {};
  return ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR) == 0 ? std::error_code()
                                                           : win::last_os_error();
}

}  // namespace

std::error_code not_a_private_folder_error() {
  static const FolderCategory category;
  return std::error_code(1, category);
}

std::filesystem::path partial_path(const std::filesystem::path& dest) {
  std::filesystem::path partial = dest;
  partial += ".part";
  return partial;
}

namespace blocking {

std::error_code make_folder(const std::filesystem::path& folder, FolderBase base) {
  if (base == FolderBase::Shared) return make_private_folder(folder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec;
}

void remove_file(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

Result<std::uint64_t, std::error_code> file_size(const std::filesystem::path& file, Links links) {
  struct stat st {};
  const int read =
      links == Links::Followed ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st);
  if (read != 0) return err(win::last_os_error());
  return static_cast<std::uint64_t>(st.st_size);
}

Result<UniqueFd, std::error_code> create_download_file(const std::filesystem::path& dest) {
  // What a removal leaves (a folder with content) or what is planted again before the creation
  // makes the exclusive creation fail; it never opens an old file.
  remove_file(dest);
  auto created = open_regular_file(dest, OpenFor::CreatingNew);
  if (!created) return err(created.error());
  UniqueFd fd = std::move(created).value();
  if (const std::error_code ec = add_owner_execute(fd.get())) return err(ec);
  return fd;
}

std::error_code make_runnable(const std::filesystem::path& file) {
  // Not following a link: only the package's own file is changed, never what a link points to.
  auto opened = open_regular_file(file, OpenFor::Reading);
  if (!opened) {
    return is_not_a_regular_file(opened.error()) ? std::error_code() : opened.error();
  }
  return add_owner_execute(opened.value().get());
}

std::error_code move_into_place(const std::filesystem::path& from,
                                const std::filesystem::path& dest) {
  return ::rename(from.c_str(), dest.c_str()) == 0 ? std::error_code() : win::last_os_error();
}

namespace {

// Copies what is left of `from` into `to`.
std::error_code copy_contents(int from, int to) {
  return read_to_end(from, kCopyBufferBytes,
                     [to](std::string_view piece) { return write_all(to, piece); });
}

}  // namespace

std::error_code copy_local_file(const std::filesystem::path& from,
                                const std::filesystem::path& dest) {
  auto opened = open_regular_file(from, OpenFor::Reading, Links::Followed);
  if (!opened) return opened.error();
  const UniqueFd source = std::move(opened).value();
  struct stat src {};
  if (::fstat(source.get(), &src) != 0) return win::last_os_error();
  // The source is already in place when it is the destination's own file (a link at the
  // destination is replaced by a copy instead).
  struct stat there {};
  if (::lstat(dest.c_str(), &there) == 0 && there.st_dev == src.st_dev &&
      there.st_ino == src.st_ino) {
    return {};
  }
  const std::filesystem::path partial = partial_path(dest);
  auto created = create_download_file(partial);
  if (!created) return created.error();
  UniqueFd out = std::move(created).value();
  std::error_code ec = copy_contents(source.get(), out.get());
  if (const auto closed = out.close(); !ec) ec = closed;
  if (!ec) ec = move_into_place(partial, dest);
  if (ec) {
    remove_file(partial);
    return ec;
  }
  return {};
}

}  // namespace blocking

rt::Task<Outcome<void>> make_folder(asio::thread_pool& pool, std::filesystem::path folder,
                                    FolderBase base) {
  // Whether the folder is usable; a system error stays one, for run_file_job to carry.
  auto job = [folder, base]() -> Result<bool, std::error_code> {
    const std::error_code ec = blocking::make_folder(folder, base);
    if (ec == not_a_private_folder_error()) return false;
    if (ec) return err(ec);
    return true;
  };
  QS_CO_TRY(usable, co_await run_file_job(pool, std::move(job)));
  if (!usable) co_return err(InstallerError::io_text(kFolderNotPrivate + folder.string()));
  co_return Outcome<void>();
}

rt::Task<void> remove_file(asio::thread_pool& pool, std::filesystem::path file) {
  auto job = [file = std::move(file)] { blocking::remove_file(file); };
  (void)co_await run_file_job(pool, std::move(job));
}

rt::Task<Outcome<std::uint64_t>> file_size(asio::thread_pool& pool, std::filesystem::path file,
                                           Links links) {
  auto job = [file = std::move(file), links] { return blocking::file_size(file, links); };
  co_return co_await run_file_job(pool, std::move(job));
}

}  // namespace qs::download
