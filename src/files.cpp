#include "src/files.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace qs {

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace qs
