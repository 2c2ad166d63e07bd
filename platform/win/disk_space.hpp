// The size and free space of the volume that holds a path, as GetDiskFreeSpaceExW reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qs::win {

struct DiskSpace {
  std::uint64_t total_bytes = 0;
  // Free bytes the calling user may use (disk quotas taken into account).
  std::uint64_t available_bytes = 0;
};

// The volume of `path`, passed on unchanged: no separator added, not reduced to its drive or
// root; a relative path is resolved against the current folder. Drive paths follow the drive
// rules of paths.hpp. Nothing when the query fails (for example a drive that does not exist) and
// for a path holding a NUL character.
std::optional<DiskSpace> disk_space(std::string_view path);

}  // namespace qs::win
