// Puts every command body of the program into the table.
#include "src/command_table.hpp"
#include "src/commands/download/start.hpp"
#include "src/commands/system/content_location.hpp"
#include "src/commands/system/version.hpp"

namespace qs {

void register_all_commands(CommandTable& table) {
  download::register_download_commands(table);
  system::register_version_commands(table);
  system::register_content_location_commands(table);
}

}  // namespace qs
