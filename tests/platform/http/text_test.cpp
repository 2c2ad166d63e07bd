/*
 * Table-driven checks of decode_text, which turns a body's bytes into UTF-8 text, and of
 * charset_parameter, which finds the charset in a Content-Type value. Each DecodeCase pairs raw
 * bytes and a content type with the UTF-8 output expected. The cases pin a precedence: a byte
 * order mark wins over any charset label, a label wins over the UTF-8 default, and an unknown
 * label falls back to UTF-8. Bytes that do not decode become replacement characters in the output
 * rather than errors.
 */
#include "platform/http/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using qs::http::decode_text;

// One row of the table. name becomes the test's suffix through the generator at the end of the
// instantiation, so it must be unique and hold only letters, digits and underscores.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string content_type;
  std::string expected;
};

class DecodeText : public ::testing::TestWithParam<DecodeCase> {};

// The only check; all the variation lives in the table below.
TEST_P(DecodeText, DecodesByByteOrderMarkThenCharsetThenUtf8) {
  const auto& c = GetParam();
  EXPECT_EQ(decode_text(c.bytes, c.content_type), c.expected);
}

const std::string kE9 = "\xC3\xA9";        // é
const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD

// Cases with NUL bytes build std::string with an explicit length, because the pointer-only
// constructor would stop at the first NUL. A truncated multibyte sequence gives one replacement,
// and the byte that breaks a sequence is decoded again on its own. A surrogate encoded in UTF-8
// gives one replacement per byte. In UTF-16 an unpaired surrogate and a trailing odd byte each
// give one replacement, while a valid pair becomes a single four-byte character.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeText,
    ::testing::Values(
        DecodeCase{"plain_ascii_without_type", "abc\n", "", "abc\n"},
        DecodeCase{"utf8_bom_is_dropped",
                   "\xEF\xBB\xBF"
                   "abc",
                   "text/plain", "abc"},
        DecodeCase{"utf8_bom_beats_latin1_charset", "\xEF\xBB\xBF\xC3\xA9",
                   "text/plain; charset=iso-8859-1", kE9},
        DecodeCase{"utf16le_bom",
                   std::string("\xFF\xFE"
                               "a\0b\0",
                               6),
                   "", "ab"},
        DecodeCase{"utf16be_bom", std::string("\xFE\xFF\0a\0b", 6), "text/plain; charset=utf-8",
                   "ab"},
        DecodeCase{"latin1_charset", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf" + kE9},
        DecodeCase{"us_ascii_is_windows_1252", "\x80", "text/plain;charset=us-ascii",
                   "\xE2\x82\xAC"},
        DecodeCase{"quoted_charset", "caf\xE9", "text/plain; format=flowed; charset=\"latin1\"",
                   "caf" + kE9},
        DecodeCase{"utf16le_charset_without_bom", std::string("a\0\xE9\0", 4),
                   "text/plain; charset=utf-16le", "a" + kE9},
        DecodeCase{"utf16be_charset_without_bom", std::string("\0a", 2),
                   "text/plain; charset=UTF-16BE", "a"},
        DecodeCase{"unknown_label_falls_back_to_utf8", "caf\xC3\xA9", "text/plain; charset=klingon",
                   "caf" + kE9},
        DecodeCase{"invalid_utf8_byte_is_replaced",
                   "a\xFF"
                   "b",
                   "", "a" + kFffd + "b"},
        DecodeCase{"truncated_sequence_is_one_replacement", "a\xE2\x82", "", "a" + kFffd},
        DecodeCase{"broken_sequence_rescans_the_breaking_byte",
                   "\xE2\x82"
                   "A",
                   "", kFffd + "A"},
        DecodeCase{"surrogate_encoded_in_utf8_is_replaced", "\xED\xA0\x80", "",
                   kFffd + kFffd + kFffd},
        DecodeCase{"utf16_lone_surrogate_and_odd_byte",
                   std::string("\xFF\xFE\x00\xD8"
                               "a\0"
                               "b",
                               7),
                   "", kFffd + "a" + kFffd},
        DecodeCase{"utf16_surrogate_pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "",
                   "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is matched whole and case-insensitively, with spaces around '=' and the value trimmed.
// "xcharset" is skipped in favour of the later "charset", and a type with no parameters, or an
// empty string, yields nullopt.
TEST(CharsetParameter, FindsTheParameterByNameOnly) {
  EXPECT_EQ(qs::http::charset_parameter("text/plain; Charset = utf-8 "),
            std::optional<std::string>("utf-8"));
  EXPECT_EQ(qs::http::charset_parameter("text/plain; xcharset=latin1; charset=utf-16"),
            std::optional<std::string>("utf-16"));
  EXPECT_EQ(qs::http::charset_parameter("text/plain"), std::nullopt);
  EXPECT_EQ(qs::http::charset_parameter(""), std::nullopt);
}

}  // namespace
