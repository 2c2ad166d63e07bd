// Windows paths on this machine. A path that starts with a drive letter ("C:\…", "C:/…") is a
// Windows path: drive X: lives in the host folder $XDG_DATA_HOME/quarro-installer/drives/x (the
// drives folder is given by the build), so a drive whose folder does not exist does not exist.
// Paths without a drive letter are host paths and pass through unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qs::win {

// The drive letter in lower case when `path` starts with one and a colon.
std::optional<char> drive_letter(std::string_view path);

// The host folder that stands for drive `letter`, or nothing when the local data folder is unknown.
std::optional<std::filesystem::path> drive_folder(char letter);

// Where `path` lies on this machine: a Windows path inside its drive folder (separators "\" and
// "/" both split), a host path unchanged. Nothing for a Windows path whose drive folder cannot be
// placed (no local data folder).
std::optional<std::filesystem::path> host_path(std::string_view path);

// The parent of `path` in its own form: a Windows path keeps its drive and uses "\"; a drive
// root ("C:", "C:\", "C:/") has none, nor has the host root.
std::optional<std::string> parent_path(std::string_view path);

}  // namespace qs::win
