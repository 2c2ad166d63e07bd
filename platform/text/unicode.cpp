/*
 * Implements the character classes and cuts over raw UTF-8 bytes, reading one sequence at a time
 * through utf8::sequence_at_start. Trimming tests whole sequences against is_white_space, so a
 * broken or partial sequence stops it. The echo helpers build on first_characters, and echoed
 * joins echoed_part with echo_close given an empty closing mark.
 */
#include "platform/text/unicode.hpp"

#include "platform/base/utf8.hpp"

namespace qs::text {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether `s` is exactly one well-formed sequence of a White_Space character.
bool is_white_space_sequence(std::string_view s) {
  const utf8::Sequence seq = utf8::sequence_at_start(s);
  return seq.complete && seq.length == s.size() && is_white_space(seq.code_point);
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(ascii_lower(static_cast<char32_t>(static_cast<unsigned char>(c))));
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    // Each step moves past one whole sequence as sequence_at_start measures it, so a sequence that
    // is not complete, or not White_Space, ends the trim from the front.
    const std::size_t len = utf8::sequence_at_start(s.substr(begin)).length;
    if (!is_white_space_sequence(s.substr(begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // The last sequence starts at most three continuation bytes before the end.
    std::size_t start = end - 1;
    // For "a" followed by the two bytes of U+00A0, start stops on the lead byte two before the
    // end, and those two bytes are tested as one sequence.
    while (start > begin && is_continuation(static_cast<unsigned char>(s[start])) &&
           end - start < 4)
      --start;
    // Stray continuation bytes never form one complete sequence, so they end the trim from the
    // back.
    if (!is_white_space_sequence(s.substr(start, end - start))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view trim_ascii_white_space(std::string_view s) {
  constexpr std::string_view kAsciiWhiteSpace = "\t\n\f\r ";
  const std::size_t begin = s.find_first_not_of(kAsciiWhiteSpace);
  // Empty or all white space: an empty view at the end of s.
  if (begin == std::string_view::npos) return s.substr(s.size());
  // find_last_not_of cannot be npos here, since a byte that is not white space exists; for "  ab "
  // begin is 2, the last is 3, length 2.
  return s.substr(begin, s.find_last_not_of(kAsciiWhiteSpace) - begin + 1);
}

std::string_view first_characters(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n)
    i += utf8::sequence_at_start(s.substr(i)).length;
  return s.substr(0, i);
}

std::string_view echoed_part(std::string_view s) { return first_characters(s, kEchoedCharacters); }

std::string echo_close(std::string_view shown, std::string_view whole, std::string_view close) {
  // Only sizes are compared, as shown is always a prefix of whole: equal sizes mean nothing was
  // cut.
  if (shown.size() == whole.size()) return std::string(close);
  return "…" + std::string(close) + " (cut)";
}

std::string echoed(std::string_view s) {
  const std::string_view shown = echoed_part(s);
  // With an empty close, a cut text ends in "… (cut)" and a whole one gets nothing after it.
  return std::string(shown) + echo_close(shown, s, "");
}

}  // namespace qs::text
