/*
 * Checks a page's call against the application's grants. The command must carry the "plugin:"
 * prefix and is split into a facility and a name, and only an exact grant pair for the granted
 * window on the local page lets it through.
 */
#include "platform/shell/permissions.hpp"

#include "platform/text/unicode.hpp"

namespace qs::shell {

bool is_allowed(const Permissions& p, std::string_view command, std::string_view label,
                bool local_page) {
  if (!local_page || label != p.window_label) return false;
  constexpr std::string_view kPrefix = "plugin:";
  if (!command.starts_with(kPrefix)) return false;
  const std::string_view rest = command.substr(kPrefix.size());
  // The split is at the first bar, so "plugin:window|a|b" gives facility "window" and name "a|b",
  // which matches only a grant named exactly that.
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view facility = rest.substr(0, bar);
  const std::string_view name = rest.substr(bar + 1);
  for (const Grant& g : p.grants) {
    if (g.facility == facility && g.command == name) return true;
  }
  return false;
}

std::string not_allowed_text(std::string_view command) {
  return text::echoed(command) + " not allowed. Permissions associated with this command: none";
}

}  // namespace qs::shell
