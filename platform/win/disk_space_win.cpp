#include <windows.h>

#include "platform/win/disk_space.hpp"
#include "platform/win/wide.hpp"

namespace qs::win {

std::optional<DiskSpace> disk_space(std::string_view path) {
  // No file name holds a NUL; the system would answer for the path cut short there.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // The path as it is: Windows resolves a relative one and finds the volume itself.
  const std::wstring wide = to_wide(path);
  ULARGE_INTEGER available{}, total{}, total_free{};
  if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &total_free)) return std::nullopt;
  return DiskSpace{total.QuadPart, available.QuadPart};
}

}  // namespace qs::win
