/*
 * Opens files through one checked path. open_regular_file opens without waiting, answers anything
 * but a regular file as an error by checking what stands there, then restores blocking mode and,
 * for Replacing, empties the file. The other helpers build on it: read_whole_file collects the
 * pieces that read_to_end hands to its callback, and write_whole_file pairs write_all with an
 * explicit close.
 */
#include "src/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/win/os_error.hpp"

namespace qs {
namespace {

// The read of a whole file moves through one buffer of this size.
constexpr std::size_t kReadChunkBytes = std::size_t{64} << 10;

// One error code, 1, with a fixed message; the category's name tells these codes apart from the
// system's.
class FilesCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "qs.files"; }
  std::string message(int) const override { return "not a regular file"; }
};

int open_flags(OpenFor how) {
  switch (how) {
    case OpenFor::Reading:
      return O_RDONLY;
    case OpenFor::Replacing:
      // No O_TRUNC here: emptying waits until fstat has shown a regular file, so a special file at
      // the path is never truncated.
      return O_WRONLY | O_CREAT;
    case OpenFor::Updating:
      return O_RDWR | O_CREAT;
    case OpenFor::CreatingNew:
      return O_WRONLY | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

// The error for something at `path` that is not a regular file, by its kind.
std::error_code kind_error(mode_t mode) {
  if (S_ISDIR(mode)) return std::error_code(EISDIR, std::system_category());
  return not_a_regular_file_error();
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::error_code not_a_regular_file_error() {
  // A single static instance, because error_code equality compares the category object; every call
  // then yields codes that compare equal.
  static const FilesCategory category;
  return std::error_code(1, category);
}

bool is_not_a_regular_file(const std::error_code& ec) {
  return ec == not_a_regular_file_error() || ec == std::error_code(EISDIR, std::system_category());
}

Result<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path, OpenFor how,
                                                    Links links) {
  // Non-blocking for the open alone: a pipe opened for reading answers at once instead of
  // waiting for a writer, and one opened for writing without a reader fails (ENXIO).
  int flags = open_flags(how) | O_NONBLOCK | O_CLOEXEC;
  if (links == Links::Refused) flags |= O_NOFOLLOW;
  UniqueFd fd;
  for (;;) {
    // An open interrupted by a signal is retried; any other failure leaves the loop with errno
    // set.
    fd = UniqueFd(::open(path.c_str(), flags, 0666));
    if (fd || errno != EINTR) break;
  }
  if (!fd) {
    // Saved before stat or lstat below can overwrite errno.
    const int code = errno;
    // A link (ELOOP under O_NOFOLLOW), a pipe without a reader (ENXIO) or a folder opened for
    // writing (EISDIR): say what stands there rather than the system's word for the refusal.
    struct stat there {};
    const bool followed = links == Links::Followed;
    // Links refused means lstat, so a link itself is reported: ELOOP with a link there gives
    // not_a_regular_file_error. If the stat call fails, the original errno is answered.
    if ((code == ELOOP || code == ENXIO || code == EISDIR) &&
        (followed ? ::stat(path.c_str(), &there) : ::lstat(path.c_str(), &there)) == 0 &&
        !S_ISREG(there.st_mode)) {
      return err(kind_error(there.st_mode));
    }
    return err(std::error_code(code, std::system_category()));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(win::last_os_error());
  if (!S_ISREG(st.st_mode)) return err(kind_error(st.st_mode));
  // The descriptor was opened non-blocking only so the open could not wait; reads and writes on it
  // block as usual.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
    return err(win::last_os_error());
  if (how == OpenFor::Replacing && ::ftruncate(fd.get(), 0) != 0) return err(win::last_os_error());
  return fd;
}

std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return win::last_os_error();
    }
    // A short write advances past the bytes taken and writes the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code read_to_end(int fd, std::size_t chunk_bytes,
                            const std::function<std::error_code(std::string_view)>& take) {
  std::vector<char> buffer(chunk_bytes);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return win::last_os_error();
    }
    // A read of 0 bytes is the end of the file, answered as success.
    if (n == 0) return {};
    if (auto ec = take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return ec;
  }
}

std::error_code read_file_to_end(const std::filesystem::path& path, std::size_t chunk_bytes,
                                 const std::function<std::error_code(std::string_view)>& take) {
  auto opened = open_regular_file(path, OpenFor::Reading);
  if (!opened) return opened.error();
  const UniqueFd fd = std::move(opened).value();
  return read_to_end(fd.get(), chunk_bytes, take);
}

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  std::string bytes;
  const std::error_code ec =
      read_file_to_end(path, kReadChunkBytes, [&bytes](std::string_view piece) {
        bytes += piece;
        return std::error_code();
      });
  if (ec) return err(ec);
  return bytes;
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data) {
  auto opened = open_regular_file(path, OpenFor::Replacing);
  if (!opened) return opened.error();
  UniqueFd fd = std::move(opened).value();
  const std::error_code written = write_all(fd.get(), data);
  // The close always runs; a write error is answered first, a close error only when every write
  // succeeded.
  const std::error_code closed = fd.close();
  return written ? written : closed;
}

}  // namespace qs
