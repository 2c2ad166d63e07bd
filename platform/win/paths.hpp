// Windows paths on this machine. A path that starts with a drive letter ("C:\…", "C:/…") is a
// Windows path: drive X: lives in the host folder $XDG_DATA_HOME/quarro-installer/drives/x (the
// drives folder is given by the build), so a drive whose folder does not exist does not exist.
// Paths without a drive letter are host paths and pass through unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::win {

// The drive letter in lower case when `path` starts with one and a colon.
std::optional<char> drive_letter(std::string_view path);

// The host folder that stands for drive `letter`, or nothing when the local data folder is unknown.
std::optional<std::filesystem::path> drive_folder(char letter);

// Where `path` lies on this machine: a Windows path inside its drive folder (separators "\" and
// "/" both split; "." and ".." resolved against the drive root, so that "C:\..\etc" is "C:\etc"),
// a host path unchanged. Nothing for a Windows path whose drive folder cannot be
// placed (no local data folder).
std::optional<std::filesystem::path> host_path(std::string_view path);

// This machine's build: where `path` and each of its ancestors lie, for a walk toward the root
// that splits the path only once. `host` is host_path(path); each of `ends` is the length of one
// host path within it (its first characters), nearest first: `path` itself, its parent, and so
// on, to the drive root of a Windows path (a drive root has no parent) or the root of an absolute
// host path; a relative host path ends at its first component (the empty path is no ancestor).
// Nothing when host_path has nothing.
struct HostLineage {
  std::string host;
  std::vector<std::size_t> ends;
};
std::optional<HostLineage> host_lineage(std::string_view path);

// Whether the system refuses `host` for its length alone: PATH_MAX bytes or more here
// (ENAMETOOLONG), more than 32,767 UTF-16 units on Windows.
bool exceeds_path_limit(std::string_view host);

}  // namespace qs::win
