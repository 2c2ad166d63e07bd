// The shell's opener setting: which addresses the page may hand to the system's default handler.
#pragma once

#include <string>
#include <string_view>

namespace qs::config {

// A mail or telephone link, or an http or https address, matched from the first character on.
inline constexpr std::string_view kOpenerPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

struct OpenerSettings {
  bool enabled = true;
  std::string pattern{kOpenerPattern};
};

}  // namespace qs::config
