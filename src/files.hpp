// What several commands ask of the host's file system, and the one way the program opens the
// files it keeps: never through a link a stranger planted, never waiting on a pipe or a device.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/base/result.hpp"

namespace qs {

// Whether `path` exists: its metadata can be read, links followed (a folder counts too). Any
// error counts as missing.
bool path_exists(const std::filesystem::path& path);

// Whether anything stands at `path` itself: a link counts, whether or not what it names exists.
bool entry_exists(const std::filesystem::path& path);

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

// What a file is opened for.
enum class OpenFor {
  Reading,      // an existing file, read only
  Replacing,    // written, created when missing, emptied once it is known to be a regular file
  Updating,     // read and written, created when missing, its content kept
  CreatingNew,  // written, created here and now: anything already at the path is an error
};

// Whether a link at the path is opened (the user's own file) or refused (a file of the program's,
// where a link can only have been planted).
enum class Links { Refused, Followed };

// The error of a path that names something other than a regular file: a link (where links are
// refused), a pipe, a socket or a device. A folder is the system's EISDIR instead.
std::error_code not_a_regular_file_error();

// Whether an error of open_regular_file says that something other than a regular file stands at
// the path (a folder among them), rather than that the open itself failed.
bool is_not_a_regular_file(const std::error_code& ec);

// Opens the regular file at `path` with close-on-exec. The open never waits (a pipe without a
// peer, a device) and, unless links are followed, never goes through a link; anything but a
// regular file is closed again at once and answered as an error. The descriptor answered blocks
// as usual. New files get the permissions 0666 less the umask.
Result<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path, OpenFor how,
                                                    Links links = Links::Refused);

// Writes all of `data` at the file's position.
std::error_code write_all(int fd, std::string_view data);

// The whole content of the regular file at `path`, opened as open_regular_file does (links
// refused). Blocks.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Replaces the whole content of the regular file at `path` by `data`, creating it when missing;
// a link or a special file there is an error and stays as it is. Blocks.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data);

}  // namespace qs
