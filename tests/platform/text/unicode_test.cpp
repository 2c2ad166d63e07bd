/*
 * Tests the Unicode text helpers. is_white_space must hold exactly for the listed White_Space code
 * points and not for their neighbours or for format characters. trim_white_space removes that set
 * from both ends of UTF-8 text and keeps broken bytes, the byte-order mark and U+200B.
 * trim_ascii_white_space removes tab, line feed, form feed, carriage return and space only.
 * first_characters keeps the first n characters, counting a broken sequence as one character.
 */
#include "platform/text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

using qs::text::first_characters;
using qs::text::is_white_space;
using qs::text::trim_white_space;

TEST(WhiteSpace, IsTheUnicodeWhiteSpaceSet) {
  for (const char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                           0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Near misses: code points next to white-space ones, the zero-width space, word joiner, U+FEFF
  // and U+FFFD.
  for (const char32_t c : {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x1FFF, 0x200B,
                           0x200C, 0x2060, 0x3001, 0xFEFF, 0xFFFD})
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(WhiteSpace, TrimmingRemovesItAtBothEndsOnly) {
  const std::pair<std::string, std::string> rows[] = {
      {" \t\r\n2.1\n", "2.1"},
      {"\xC2\xA0\xE3\x80\x80"
       "a b\xE2\x80\xA9\xC2\x85",
       "a b"},  // U+00A0, U+3000 / U+2029, U+0085
      {"\xEF\xBB\xBF"
       "a ",
       "\xEF\xBB\xBF"
       "a"},  // a byte-order mark stays
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // so does U+200B
      {"\xA0"
       "a\xC2",
       "\xA0"
       "a\xC2"},                 // bytes that are not UTF-8
      {"\xE3\x80", "\xE3\x80"},  // U+3000 cut short
      {" \xE1\x9A\x80 ", ""},    // only white space
      {"", ""},
  };
  // Only white space at the ends is removed; "a b" keeps its inner space, and any text that is all
  // white space trims to an empty string.
  for (const auto& [in, out] : rows) EXPECT_EQ(trim_white_space(in), out) << in;
}

TEST(AsciiWhiteSpace, TrimmingLeavesOtherWhiteSpace) {
  EXPECT_EQ(qs::text::trim_ascii_white_space("\t\n\f\r utf-8 \r"), "utf-8");
  // Vertical tab and U+00A0 are not ASCII white space here, so this string comes back unchanged.
  EXPECT_EQ(qs::text::trim_ascii_white_space("\vutf-8\xC2\xA0"), "\vutf-8\xC2\xA0");
  EXPECT_EQ(qs::text::trim_ascii_white_space("  "), "");
}

TEST(FirstCharacters, CountsCharactersNotBytes) {
  EXPECT_EQ(first_characters("caf\xC3\xA9!", 4), "caf\xC3\xA9");
  EXPECT_EQ(first_characters("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(first_characters("ab", 5), "ab");
  EXPECT_EQ(first_characters("ab", 0), "");
  // Bytes that are not UTF-8: each broken start of a sequence is one character.
  EXPECT_EQ(first_characters("\x80\x80\x80", 1), "\x80");
  // é is the first character and the first stray 0x80 the second, so the cut falls before the
  // second 0x80.
  EXPECT_EQ(first_characters("\xC3\xA9\x80\x80x", 2), "\xC3\xA9\x80");
  // The cut-short three-byte start "\xE2\x82" counts as one character, so both bytes are kept and
  // "x" is not.
  EXPECT_EQ(first_characters("\xE2\x82x", 1), "\xE2\x82");
  EXPECT_EQ(first_characters("\xFF!?", 2), "\xFF!");
}

}  // namespace
