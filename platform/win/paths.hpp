// Windows paths on this machine. A path that starts with a drive letter ("C:\…", "C:/…") is a
// Windows path: drive X: lives in the host folder x of the drives folder below $XDG_DATA_HOME
// (the drives folder is given by start-up), so a drive whose folder does not exist does not exist.
// A network path ("\\server\share", "//server/share": two separators first, of either kind)
// lies on no drive of this machine. Other paths without a drive letter are host paths and pass
// through unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::win {

// The drive letter in lower case when `path` starts with one and a colon.
std::optional<char> drive_letter(std::string_view path);

// This machine's build: the folder, relative to the local data folder, whose subfolders stand for
// the drives (given "stand-ins/drives", drive C: is $XDG_DATA_HOME/stand-ins/drives/c).
// Start-up gives it before any command runs; until it is given (or given empty), no drive can be
// placed. Any thread may read it while another gives it anew.
void set_drives_folder(std::filesystem::path folder);

// The host folder that stands for drive `letter`, or nothing when the local data folder is unknown
// (here, or the drives folder not given).
std::optional<std::filesystem::path> drive_folder(char letter);

// Where `path` lies on this machine: a Windows path inside its drive folder (separators "\" and
// "/" both split; "." and ".." resolved against the drive root, so that "C:\..\etc" is "C:\etc"),
// a host path unchanged. Nothing for a Windows path whose drive folder cannot be
// placed (no local data folder, no drives folder) and for a network path.
std::optional<std::filesystem::path> host_path(std::string_view path);

// This machine's build: where `path` and each of its ancestors lie, for a walk toward the root
// that splits the path only once. `host` is host_path(path); each of `ends` is the length of one
// host path within it (its first characters), nearest first: `path` itself, its parent, and so
// on, to the drive root of a Windows path (a drive root has no parent) or the root of an absolute
// host path; a relative host path ends at its first component (the empty path is no ancestor).
// Nothing when host_path has nothing (a network path has no ancestor on this machine).
struct HostLineage {
  std::string host;
  std::vector<std::size_t> ends;
};
std::optional<HostLineage> host_lineage(std::string_view path);

// Whether the system refuses `host` for its length alone: PATH_MAX bytes or more here
// (ENAMETOOLONG), more than 32,767 UTF-16 units on Windows.
bool exceeds_path_limit(std::string_view host);

}  // namespace qs::win
