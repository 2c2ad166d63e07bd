// UTF-8: the encoding of one code point, the reading of one from well-formed UTF-8, the check of
// well-formedness and the lossy reading of bytes that may not be UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qs::utf8 {

// Appends `cp` to `out` in UTF-8.
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of well-formed UTF-8 `s` at `i`; moves `i` past it.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  for (; extra > 0 && i < s.size(); --extra, ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

// The UTF-8 sequence at the start of `s`: complete and well formed, or not, and then `length` is
// its longest start that could still begin a sequence (at least one byte).
struct Sequence {
  std::size_t length;
  bool complete;
};

inline Sequence sequence_at_start(std::string_view s) {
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

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
inline bool is_valid(std::string_view s) {
  while (!s.empty()) {
    const Sequence seq = sequence_at_start(s);
    if (!seq.complete) return false;
    s.remove_prefix(seq.length);
  }
  return true;
}

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD: the longest valid start of a
// broken sequence becomes one U+FFFD and the byte that broke it is looked at afresh.
inline std::string decode_lossy(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Sequence seq = sequence_at_start(s);
    if (seq.complete) {
      out.append(s.substr(0, seq.length));
    } else {
      out += kReplacement;
    }
    s.remove_prefix(seq.length);
  }
  return out;
}

}  // namespace qs::utf8
