#include "src/text.hpp"

namespace qs {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of a well-formed sequence of `len` bytes at `p` (white space needs no more than
// the plain decoding; a malformed sequence simply decodes to something that is not white space).
char32_t decode(const unsigned char* p, std::size_t len) {
  if (len == 1) return p[0];
  char32_t c = p[0] & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string_view trim_unicode_ws(std::string_view s) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = sequence_length(bytes[begin]);
    if (begin + len > s.size() || !is_white_space(decode(bytes + begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(bytes[start]) && end - start < 4) --start;
    const std::size_t len = end - start;
    if (sequence_length(bytes[start]) != len || !is_white_space(decode(bytes + start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view first_characters(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) {
    ++i;
    while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
  }
  return s.substr(0, i);
}

}  // namespace qs
