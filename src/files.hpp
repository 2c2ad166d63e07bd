// What several commands ask of the host's file system, and the one way the program opens the
// files it keeps: never through a link a stranger planted, never waiting on a pipe or a device.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/result.hpp"
#include "platform/base/unique_fd.hpp"

namespace qs {

// Whether `path` exists: its metadata can be read, links followed (a folder counts too). Any
// error counts as missing.
bool path_exists(const std::filesystem::path& path);

// Whether anything stands at `path` itself: a link counts, whether or not what it names exists.
bool entry_exists(const std::filesystem::path& path);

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

// Reads `fd` from its position to its end through a buffer of `chunk_bytes`, handing each piece
// read to `take`; an interrupted read is made again. The first error, of a read or of `take`, ends
// the reading and is answered.
std::error_code read_to_end(int fd, std::size_t chunk_bytes,
                            const std::function<std::error_code(std::string_view)>& take);

// The same for the regular file at `path`, opened as open_regular_file does (links refused), from
// its start. Blocks.
std::error_code read_file_to_end(const std::filesystem::path& path, std::size_t chunk_bytes,
                                 const std::function<std::error_code(std::string_view)>& take);

// The whole content of the regular file at `path`, opened as open_regular_file does (links
// refused). Blocks.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Replaces the whole content of the regular file at `path` by `data`, creating it when missing;
// a link or a special file there is an error and stays as it is. Blocks.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data);

}  // namespace qs
