#include "platform/win/environment.hpp"

#include <cstdlib>

namespace qs::win {

Utf8Sequence utf8_sequence(std::string_view s) {
  if (s.empty()) return {0, false};
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t extra = 0;
  unsigned lower = 0x80, upper = 0xBF;
  if (b < 0x80) {
    return {1, true};
  } else if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  for (; k <= extra && k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (c < lower || c > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  return {k, k == extra + 1};
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const Utf8Sequence seq = utf8_sequence(s);
    if (!seq.complete) return false;
    s.remove_prefix(seq.length);
  }
  return true;
}

std::optional<std::string> env_unicode(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string value(v);
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

std::string program_files() {
  return env_unicode("ProgramFiles").value_or(std::string(kProgramFilesDefault));
}

std::string program_files_x86() {
  return env_unicode("ProgramFiles(x86)").value_or(std::string(kProgramFilesX86Default));
}

}  // namespace qs::win
