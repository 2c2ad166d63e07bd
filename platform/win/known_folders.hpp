// The Windows known folders the installer uses, as this machine provides them:
// FOLDERID_LocalAppData is $XDG_DATA_HOME (default ~/.local/share) and FOLDERID_RoamingAppData is
// $XDG_CONFIG_HOME (default ~/.config), where ~ is $HOME when it is an absolute path and otherwise
// the home folder of the user's account entry.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/result.hpp"

namespace qs::win {

enum class KnownFolder { LocalAppData, RoamingAppData };

// The folder's path, or why it cannot be obtained (no usable variable, and neither HOME nor the
// user's account names a home folder).
// Neither creates nor checks anything on disk.
Result<std::filesystem::path, std::string> known_folder_path(KnownFolder folder);

}  // namespace qs::win
