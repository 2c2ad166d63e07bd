/*
 * Collects every command folder's registration into one call. The installer and version
 * registrations run with their default setups, so the program's commands use the download folder's
 * installer and the release store's version file.
 */
#include "src/commands/registry.hpp"

#include "src/commands/ccx/upia.hpp"
#include "src/commands/download/start.hpp"
#include "src/commands/installer/questionnaire.hpp"
#include "src/commands/installer/run.hpp"
#include "src/commands/system/content_location.hpp"
#include "src/commands/system/launchers.hpp"
#include "src/commands/system/version.hpp"

namespace qs {

void register_all_commands(CommandTable& table) {
  download::register_download_commands(table);
  installer::register_installer_command(table);
  installer::register_questionnaire_command(table);
  ccx::register_upia_commands(table);
  system::register_launcher_commands(table);
  system::register_version_commands(table);
  system::register_content_location_commands(table);
}

}  // namespace qs
