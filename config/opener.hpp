// The installer's opener setting: the addresses the page may hand to the system's handler.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/opener.hpp"

namespace qs::config {

// A mail or telephone link, or an http or https address, matched from the first character on.
inline constexpr std::string_view kOpenerPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Opening addresses is on, for those that match the pattern.
inline shell::OpenerSettings opener_settings() {
  return shell::OpenerSettings{.enabled = true, .pattern = std::string(kOpenerPattern)};
}

}  // namespace qs::config
