#include "platform/win/known_folders.hpp"

#include <cstdlib>

namespace qs::win {

Result<std::filesystem::path, std::string> known_folder_path(KnownFolder folder) {
  const bool local = folder == KnownFolder::LocalAppData;
  const char* variable = local ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME";
  // A relative value is ignored, as the base-directory convention asks.
  if (const char* v = std::getenv(variable); v && *v == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home == '\0')
    return err(std::string("the known folder cannot be found: no home folder"));
  return std::filesystem::path(home) / (local ? ".local/share" : ".config");
}

}  // namespace qs::win
