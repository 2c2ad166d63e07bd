// What the page may ask of the shell's own facilities. The program's own commands are outside this
// list; the shell's facility commands are named "plugin:<facility>|<command>".
#pragma once

#include "platform/shell/permissions.hpp"

namespace qs::config {

// Every grant of window "main" for the locally served page: 95 facility commands.
shell::Permissions main_window_permissions();

}  // namespace qs::config
