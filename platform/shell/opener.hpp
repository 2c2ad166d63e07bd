// The opener's matcher: which addresses the page may hand to the system's default handler.
#pragma once

#include <string>
#include <string_view>

namespace qs::shell {

// The opener setting the application gives: whether the page may open addresses at all, and the
// pattern (PCRE2, UTF-8) every address must match from its first character on.
struct OpenerSettings {
  bool enabled = false;
  std::string pattern;
};

// Whether `address` matches the setting's pattern from its first character on; never when the
// opener is off.
bool opener_accepts(const OpenerSettings& settings, std::string_view address);

}  // namespace qs::shell
