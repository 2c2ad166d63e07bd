#include "config/opener.hpp"

#include <regex>

namespace qs::config {

bool opener_accepts(const OpenerSettings& settings, std::string_view address) {
  if (!settings.enabled) return false;
  const std::regex pattern(settings.pattern, std::regex::ECMAScript);
  // match_continuous keeps the match at the first character even if the pattern lost its "^".
  return std::regex_search(address.begin(), address.end(), pattern,
                           std::regex_constants::match_continuous);
}

}  // namespace qs::config
