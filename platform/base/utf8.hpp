// UTF-8: the encoding of one code point, the reading of one, the check of well-formedness and the
// lossy reading of bytes that may not be UTF-8 (the UTF-8 decoder of the WHATWG Encoding Standard,
// without its byte-order-mark handling).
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

// The character that stands for bytes that do not decode.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The UTF-8 sequence at the start of `s`: complete and well formed, with its code point, or not,
// and then `length` is its longest start that could still begin a sequence (at least one byte).
// The one reader of UTF-8 bytes: everything below is built on it.
struct Sequence {
  std::size_t length;
  bool complete;
  char32_t code_point;  // when complete
};

inline Sequence sequence_at_start(std::string_view s) {
  if (s.empty()) return {0, false, 0};
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t extra = 0;
  unsigned lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  if (b < 0x80) {
    return {1, true, b};
  } else if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    cp = b & 0x07;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
  } else {
    return {1, false, 0};
  }
  std::size_t k = 1;
  for (; k <= extra && k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (c < lower || c > upper) break;
    cp = (cp << 6) | (c & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  const bool complete = k == extra + 1;
  return {k, complete, complete ? cp : 0};
}

// The code point of the sequence of `s` at `i` (U+FFFD for one that is not well formed); moves `i`
// past it.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
  const Sequence seq = sequence_at_start(s.substr(i));
  i += seq.length;
  return seq.complete ? seq.code_point : kReplacementCharacter;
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
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Sequence seq = sequence_at_start(s);
    if (seq.complete) {
      out.append(s.substr(0, seq.length));
    } else {
      append(out, kReplacementCharacter);
    }
    s.remove_prefix(seq.length);
  }
  return out;
}

}  // namespace qs::utf8
