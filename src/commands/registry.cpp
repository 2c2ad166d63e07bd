// Puts every command body of the program into the table.
#include "src/command_table.hpp"
#include "src/commands/download/start.hpp"

namespace qs {

void register_all_commands(CommandTable& table) {
  download::register_download_commands(table);
}

}  // namespace qs
