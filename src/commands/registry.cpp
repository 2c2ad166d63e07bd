// Puts every command body of the program into the table.
#include "src/command_table.hpp"

namespace qs {

void register_all_commands(CommandTable& table) {
  (void)table;
}

}  // namespace qs
