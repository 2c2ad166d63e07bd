// What several commands ask of the host's file system.
#pragma once

#include <filesystem>
#include <system_error>

namespace qs {

// Whether `path` exists: its metadata can be read, links followed (a folder counts too). Any
// error counts as missing.
bool path_exists(const std::filesystem::path& path);

}  // namespace qs
