// The registry of the program's command bodies, in the commands library: code that registers them
// links that library, not the core alone.
#pragma once

#include "src/command_table.hpp"

namespace qs {

// Puts every command body of the program into the table; each command folder adds its own.
void register_all_commands(CommandTable& table);

}  // namespace qs
