// The shell's permission check: which of the shell's own facility commands, named
// "plugin:<facility>|<command>", a page may call. The grants are the application's; the check and
// the refusal are the shell's.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qs::shell {

struct Grant {
  std::string_view facility;  // "window"
  std::string_view command;   // "close"
};

struct Permissions {
  std::string_view window_label;  // the one window the grants hold for
  std::span<const Grant> grants;
};

// Whether a call of `command` from the window labelled `label` is allowed: a grant names it, the
// label is the granted window's and the page is the local one.
bool is_allowed(const Permissions& p, std::string_view command, std::string_view label,
                bool local_page);

// The refusal the page receives for a call outside the grants; a long name is echoed cut.
std::string not_allowed_text(std::string_view command);

}  // namespace qs::shell
