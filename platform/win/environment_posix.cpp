/*
 * Reads an environment variable through getenv and keeps its value only when its bytes are valid
 * UTF-8.
 */
#include <cstdlib>

#include "platform/base/utf8.hpp"
#include "platform/win/environment.hpp"

namespace qs::win {

std::optional<std::string> env_unicode(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string value(v);
  // Invalid bytes give nothing, as an unset variable does; an empty value is valid and passes.
  if (!utf8::is_valid(value)) return std::nullopt;
  return value;
}

}  // namespace qs::win
