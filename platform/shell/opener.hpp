// The opener's matcher: which addresses the page may hand to the system's default handler.
#pragma once

#include <string_view>

#include "config/opener.hpp"

namespace qs::shell {

// Whether `address` matches the setting's pattern from its first character on; never when the
// opener is off.
bool opener_accepts(const config::OpenerSettings& settings, std::string_view address);

}  // namespace qs::shell
