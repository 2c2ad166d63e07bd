#include "platform/win/disk_space.hpp"

#include <sys/statvfs.h>

#include "platform/win/paths.hpp"

namespace qs::win {

std::optional<DiskSpace> disk_space(std::string_view path) {
  // No file name holds a NUL; the system would answer for the path cut short there.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const auto host = host_path(path);
  if (!host) return std::nullopt;
  struct statvfs vfs {};
  if (::statvfs(host->c_str(), &vfs) != 0) return std::nullopt;
  const auto fragment = static_cast<std::uint64_t>(vfs.f_frsize);
  return DiskSpace{fragment * static_cast<std::uint64_t>(vfs.f_blocks),
                   fragment * static_cast<std::uint64_t>(vfs.f_bavail)};
}

}  // namespace qs::win
