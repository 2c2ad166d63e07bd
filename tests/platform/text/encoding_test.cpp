/*
 * Tests text decoding. encoding_for_label maps a label, with ASCII white space trimmed and case
 * ignored, to one of the encodings of the WHATWG Encoding Standard, and encoding_name gives its
 * canonical name. decode turns bytes in the labelled encoding into UTF-8, replacing each bad
 * sequence with U+FFFD. A byte-order mark overrides the label, and an unknown or empty label reads
 * as UTF-8. The parameterised Decode suite groups cases by family: single-byte tables, multi-byte
 * encodings, errors near the end, Unicode with the rest, and UTF-16 surrogates. A final test feeds
 * every byte value through several decoders and checks that the output is well-formed.
 */
#include "platform/text/encoding.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/utf8.hpp"

namespace {

using qs::text::decode;
using qs::text::encoding_for_label;
using qs::text::encoding_name;

// Builds expected UTF-8 from code points with qs::utf8::append, so cases can be written as
// numbers; {0x00E9} gives "\xC3\xA9".
std::string utf8_of(std::initializer_list<char32_t> code_points) {
  std::string out;
  for (const char32_t c : code_points) qs::utf8::append(out, c);
  return out;
}

// Joins the label lookup and the canonical name into one optional, so an unknown label compares
// equal to std::nullopt in a single EXPECT_EQ.
std::optional<std::string_view> name_for(std::string_view label) {
  const auto encoding = encoding_for_label(label);
  if (!encoding) return std::nullopt;
  return encoding_name(*encoding);
}

// Several labels resolve to a different encoding from the one they seem to name: iso-8859-1,
// latin1 and ascii read as windows-1252, gb2312 as GBK, utf-16 as UTF-16LE, and hz-gb-2312 and
// iso-2022-kr as replacement.
TEST(EncodingLabels, EveryLabelNamesTheEncodingOfTheStandard) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"utf-8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"  UTF8\t", "UTF-8"},  // ASCII white space trimmed, case ignored
      {"iso-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"ascii", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"x-cp1252", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"latin5", "windows-1254"},
      {"tis-620", "windows-874"},
      {"iso-8859-11", "windows-874"},
      {"l2", "ISO-8859-2"},
      {"iso_8859-2:1987", "ISO-8859-2"},
      {"csisolatin9", "ISO-8859-15"},
      {"iso-8859-16", "ISO-8859-16"},
      {"logical", "ISO-8859-8-I"},
      {"visual", "ISO-8859-8"},
      {"koi", "KOI8-R"},
      {"koi8-ru", "KOI8-U"},
      {"866", "IBM866"},
      {"x-mac-roman", "macintosh"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"gb2312", "GBK"},
      {"x-gbk", "GBK"},
      {"gb18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"x-euc-jp", "EUC-JP"},
      {"csiso2022jp", "ISO-2022-JP"},
      {"sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"windows-949", "EUC-KR"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-kr", "replacement"},
      {"x-user-defined", "x-user-defined"},
  };
  for (const auto& [label, name] : rows) EXPECT_EQ(name_for(label), name) << label;
}

// Trimming covers only ASCII white space and the whole label must then match. "iso-8859-1\v" fails
// because a vertical tab is not trimmed, and "latin 1" fails on its inner space.
TEST(EncodingLabels, NamesOutsideTheStandardNameNothing) {
  for (const std::string_view label :
       {"", "klingon", "utf-7", "utf-32", "iso-8859-1\v", "latin 1", "cp932", "euc-tw"})
    EXPECT_EQ(name_for(label), std::nullopt) << label;
}

// name becomes the gtest parameter name through the lambda given to each instantiation, so it may
// hold only letters, digits and underscores and must be unique across the suite.
struct DecodeCase {
  const char* name;
  std::string label;
  std::string bytes;
  std::string expected;
};

// A plain fixture: all input comes from GetParam, and there is no shared state.
class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, DecodesByTheLabelledEncoding) {
  const auto& c = GetParam();
  // decode takes the raw label and does its own lookup, so label fallbacks and BOM handling are
  // tested through the same call.
  EXPECT_EQ(decode(c.bytes, c.label), c.expected);
}

const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD

// The same five bytes through each single-byte encoding: each row shows that its own table is read.
const std::string kProbe = "\x81\xA4\xC6\xE9\xFF";

// Where a row expects 0xFFFD, that encoding's table leaves the byte unmapped. The named single
// cases after the probe rows pin particular bytes, and the last one shows an unmapped byte between
// ASCII letters becoming one U+FFFD without taking a neighbour.
INSTANTIATE_TEST_SUITE_P(
    SingleByte, Decode,
    ::testing::Values(
        DecodeCase{"ibm866", "ibm866", kProbe, utf8_of({0x0411, 0x0434, 0x255E, 0x0449, 0x00A0})},
        DecodeCase{"iso_8859_2", "iso-8859-2", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x0106, 0x00E9, 0x02D9})},
        DecodeCase{"iso_8859_3", "iso-8859-3", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x0108, 0x00E9, 0x02D9})},
        DecodeCase{"iso_8859_4", "iso-8859-4", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x00C6, 0x00E9, 0x02D9})},
        DecodeCase{"iso_8859_5", "iso-8859-5", kProbe,
                   utf8_of({0x0081, 0x0404, 0x0426, 0x0449, 0x045F})},
        DecodeCase{"iso_8859_6", "iso-8859-6", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x0626, 0x0649, 0xFFFD})},
        DecodeCase{"iso_8859_7", "iso-8859-7", kProbe,
                   utf8_of({0x0081, 0x20AC, 0x0396, 0x03B9, 0xFFFD})},
        DecodeCase{"iso_8859_8", "iso-8859-8", kProbe,
                   utf8_of({0x0081, 0x00A4, 0xFFFD, 0x05D9, 0xFFFD})},
        DecodeCase{"iso_8859_8_i", "iso-8859-8-i", kProbe,
                   utf8_of({0x0081, 0x00A4, 0xFFFD, 0x05D9, 0xFFFD})},
        DecodeCase{"iso_8859_10", "iso-8859-10", kProbe,
                   utf8_of({0x0081, 0x012A, 0x00C6, 0x00E9, 0x0138})},
        DecodeCase{"iso_8859_13", "iso-8859-13", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x0118, 0x00E9, 0x2019})},
        DecodeCase{"iso_8859_14", "iso-8859-14", kProbe,
                   utf8_of({0x0081, 0x010A, 0x00C6, 0x00E9, 0x00FF})},
        DecodeCase{"iso_8859_15", "iso-8859-15", kProbe,
                   utf8_of({0x0081, 0x20AC, 0x00C6, 0x00E9, 0x00FF})},
        DecodeCase{"iso_8859_16", "iso-8859-16", kProbe,
                   utf8_of({0x0081, 0x20AC, 0x00C6, 0x00E9, 0x00FF})},
        DecodeCase{"koi8_r", "koi8-r", kProbe, utf8_of({0x2502, 0x2553, 0x0444, 0x0418, 0x042A})},
        DecodeCase{"koi8_u", "koi8-u", kProbe, utf8_of({0x2502, 0x0454, 0x0444, 0x0418, 0x042A})},
        DecodeCase{"macintosh", "macintosh", kProbe,
                   utf8_of({0x00C5, 0x00A7, 0x2206, 0x00C8, 0x02C7})},
        DecodeCase{"windows_874", "windows-874", kProbe,
                   utf8_of({0x0081, 0x0E04, 0x0E26, 0x0E49, 0xFFFD})},
        DecodeCase{"windows_1250", "windows-1250", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x0106, 0x00E9, 0x02D9})},
        DecodeCase{"windows_1251", "windows-1251", kProbe,
                   utf8_of({0x0403, 0x00A4, 0x0416, 0x0439, 0x044F})},
        DecodeCase{"windows_1252", "windows-1252", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x00C6, 0x00E9, 0x00FF})},
        DecodeCase{"windows_1253", "windows-1253", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x0396, 0x03B9, 0xFFFD})},
        DecodeCase{"windows_1254", "windows-1254", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x00C6, 0x00E9, 0x00FF})},
        DecodeCase{"windows_1255", "windows-1255", kProbe,
                   utf8_of({0x0081, 0x20AA, 0x05B6, 0x05D9, 0xFFFD})},
        DecodeCase{"windows_1256", "windows-1256", kProbe,
                   utf8_of({0x067E, 0x00A4, 0x0626, 0x00E9, 0x06D2})},
        DecodeCase{"windows_1257", "windows-1257", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x0118, 0x00E9, 0x02D9})},
        DecodeCase{"windows_1258", "windows-1258", kProbe,
                   utf8_of({0x0081, 0x00A4, 0x00C6, 0x00E9, 0x00FF})},
        DecodeCase{"x_mac_cyrillic", "x-mac-cyrillic", kProbe,
                   utf8_of({0x0411, 0x00A7, 0x2206, 0x0439, 0x20AC})},
        // The version text of a store that names a legacy charset: its no-break space is white
        // space.
        DecodeCase{"iso_8859_2_no_break_space", "iso-8859-2", "2.1\xA0", "2.1\xC2\xA0"},
        DecodeCase{"koi8_r_word", "koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        DecodeCase{"x_cp1252_quotes_and_c1", "x-cp1252", "\x93hi\x94\x80\x9F", "“hi”€Ÿ"},
        DecodeCase{"latin1_label_reads_windows_1252", "latin1", "\x80", "€"},
        DecodeCase{"iso_8859_15_euro_where_latin1_has_the_currency_sign", "iso-8859-15", "\xA4",
                   "€"},
        DecodeCase{"ascii_bytes_stay_ascii_in_ibm866", "ibm866", "\x1A\x7F\x8F\xE0", "\x1A\x7FПр"},
        DecodeCase{"koi8_u_letters_of_koi8_ru", "koi8-u", "\xAE\xBE", "ўЎ"},
        DecodeCase{"macintosh_apple_logo", "macintosh", "\xF0", utf8_of({0xF8FF})},
        DecodeCase{"windows_1255_holam_haser", "windows-1255", "\xCA", utf8_of({0x05BA})},
        DecodeCase{"windows_1258_marks_stay_apart", "windows-1258", "a\xEC",
                   utf8_of({0x0061, 0x0301})},
        DecodeCase{"unmapped_byte_is_replaced", "iso-8859-3",
                   "a\xA5"
                   "b",
                   "a" + kFffd + "b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lone 0x80 is U+0080 under the ms932 label but the euro sign in GBK. A lead byte cut off by the
// end gives one U+FFFD, and an ASCII byte after a bad lead is kept as itself; for example, "\x82 "
// gives U+FFFD and then a space. In EUC-KR, 0xFF starts no sequence, so it becomes U+FFFD and "a"
// follows.
INSTANTIATE_TEST_SUITE_P(
    MultiByte, Decode,
    ::testing::Values(
        DecodeCase{"shift_jis", "shift_jis", "\x82\xB1\x82\xF1", "こん"},
        DecodeCase{"shift_jis_lone_0x80", "ms932", "\x80", utf8_of({0x0080})},
        DecodeCase{"shift_jis_cut_short", "shift_jis", "a\x82", "a" + kFffd},
        DecodeCase{"shift_jis_ascii_after_a_bad_lead_stays", "shift_jis", "\x82 ", kFffd + " "},
        DecodeCase{"euc_jp", "euc-jp", "\xA4\xB3\xA4\xF3", "こん"},
        DecodeCase{"euc_jp_wave_dash_of_the_windows_index", "euc-jp", "\xA1\xC1", "～"},
        DecodeCase{"euc_jp_half_width_katakana", "euc-jp", "\x8E\xB1", "ｱ"},
        DecodeCase{"euc_jp_jis_x_0212", "euc-jp", "\x8F\xB0\xA1", "丂"},
        DecodeCase{"iso_2022_jp", "iso-2022-jp",
                   "\x1B$B$3$s\x1B(B"
                   "!",
                   "こん!"},
        DecodeCase{"gbk", "gbk", "\xC4\xE3\xBA\xC3", "你好"},
        DecodeCase{"gb2312_label_reads_gbk", "gb2312", "\xC4\xE3", "你"},
        DecodeCase{"gbk_lone_0x80_is_the_euro_sign", "gbk", "\x80", "€"},
        DecodeCase{"gb18030_four_bytes", "gb18030", "\x81\x30\x81\x30\x95\x32\x82\x36",
                   utf8_of({0x0080, 0x20000})},
        DecodeCase{"big5", "big5", "\xA4\xA4\xA4\xE5", "中文"},
        DecodeCase{"big5_hong_kong_pair", "big5", "\x88\x62", utf8_of({0x00CA, 0x0304})},
        DecodeCase{"euc_kr", "euc-kr", "\xC7\xD1\xB1\xDB", "한글"},
        DecodeCase{"euc_kr_windows_949_extension", "euc-kr", "\x81\x41", "갂"},
        // glibc's CP949 steps over this unmapped pair before it reports it.
        DecodeCase{"euc_kr_unmapped_pair_keeps_what_follows", "euc-kr",
                   "a\xA2\xE8"
                   "z",
                   "a" + kFffd + "z"},
        DecodeCase{"euc_kr_unmapped_pair_at_the_end", "euc-kr", "\xA2\xE8", kFffd},
        DecodeCase{"euc_kr_byte_of_no_sequence", "euc-kr",
                   "\xFF"
                   "a",
                   kFffd + "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad sequence near the end of the bytes: one U+FFFD, and the bytes after it that begin no part
// of it are read again; a sequence that is merely cut short by the end is one U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    NearTheEnd, Decode,
    ::testing::Values(
        DecodeCase{"gb18030_four_byte_lead_then_a_line_end", "gb18030", "\xC0\x30\x0A",
                   kFffd + "0\n"},
        DecodeCase{"gb18030_third_byte_read_again", "gb18030", "\x81\x39\x80", kFffd + "9€"},
        DecodeCase{"gb18030_cut_after_two_bytes", "gb18030", "\x81\x30", kFffd},
        DecodeCase{"gb18030_cut_after_three_bytes", "gb18030", "\x81\x30\x81", kFffd},
        DecodeCase{"gbk_four_byte_lead_then_a_line_end", "gbk", "\xC0\x30\x0A", kFffd + "0\n"},
        DecodeCase{"big5_lead_then_digit_and_line_end", "big5", "\x81\x30\x0A", kFffd + "0\n"},
        DecodeCase{"euc_jp_lead_then_digit_and_line_end", "euc-jp", "\xA1\x30\x0A", kFffd + "0\n"},
        DecodeCase{"euc_jp_jis_x_0212_cut_short", "euc-jp", "a\x8F\xA1", "a" + kFffd},
        DecodeCase{"iso_2022_jp_escape_then_a_line_end", "iso-2022-jp", "a\x1B\x0A",
                   "a" + kFffd + "\n"},
        DecodeCase{"iso_2022_jp_escape_then_a_letter", "iso-2022-jp", "\x1B\x42", kFffd + "B"},
        DecodeCase{"shift_jis_lead_then_digit_and_line_end", "shift_jis", "\x81\x30\x0A",
                   kFffd + "0\n"},
        DecodeCase{"euc_kr_lead_then_digit_and_line_end", "euc-kr", "\xC0\x30\x0A", kFffd + "0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A BOM decides the encoding and is dropped from the output: FE FF under the utf-16le label reads
// big-endian, and EF BB BF under shift_jis reads UTF-8. Under replacement, non-empty input gives
// exactly one U+FFFD and empty input gives nothing. In x-user-defined, bytes from 0x80 map to
// 0xF700 plus the byte, so 0x80 gives U+F780 and 0xFF gives U+F7FF.
INSTANTIATE_TEST_SUITE_P(
    UnicodeAndTheRest, Decode,
    ::testing::Values(
        DecodeCase{"utf8", "utf-8", "caf\xC3\xA9", "café"},
        DecodeCase{"utf8_invalid_byte", "utf8", "a\xFF", "a" + kFffd},
        DecodeCase{"utf16le_without_bom", "utf-16le", std::string("a\0\xE9\0", 4), "aé"},
        DecodeCase{"utf16le_with_bom", "utf-16le",
                   std::string("\xFF\xFE"
                               "a\0",
                               4),
                   "a"},
        DecodeCase{"utf16_label_is_little_endian", "utf-16", std::string("a\0", 2), "a"},
        DecodeCase{"utf16be_without_bom", "utf-16be", std::string("\0a\x4E\x2D", 4), "a中"},
        DecodeCase{"utf16be_with_bom", "utf-16be", std::string("\xFE\xFF\0a", 4), "a"},
        DecodeCase{"bom_beats_the_label", "utf-16le", std::string("\xFE\xFF\0a", 4), "a"},
        DecodeCase{"utf8_bom_beats_a_legacy_label", "shift_jis", "\xEF\xBB\xBF\xE3\x81\x93", "こ"},
        DecodeCase{"unknown_label_falls_back_to_utf8", "klingon", "caf\xC3\xA9", "café"},
        DecodeCase{"no_label_is_utf8", "", "caf\xC3\xA9", "café"},
        DecodeCase{"replacement_reads_one_error", "iso-2022-kr", "abc", kFffd},
        DecodeCase{"replacement_of_nothing_is_nothing", "hz-gb-2312", "", ""},
        DecodeCase{"x_user_defined", "x-user-defined", "a\x80\xFF",
                   "a" + utf8_of({0xF780, 0xF7FF})}),
    [](const auto& info) { return std::string(info.param.name); });

// Unpaired surrogates in either byte order: each is one U+FFFD, and a unit after a lead that is
// not its trail is read for itself.
INSTANTIATE_TEST_SUITE_P(
    Utf16Surrogates, Decode,
    ::testing::Values(DecodeCase{"utf16le_lone_lead_at_the_end", "utf-16le",
                                 std::string("\x61\x00\x00\xD8", 4), "a" + kFffd},
                      DecodeCase{"utf16le_lead_then_no_trail", "utf-16le",
                                 std::string("\x00\xD8\x61\x00", 4), kFffd + "a"},
                      DecodeCase{"utf16le_lone_trail", "utf-16le",
                                 std::string("\x00\xDC\x61\x00", 4), kFffd + "a"},
                      DecodeCase{"utf16le_lead_then_a_pair", "utf-16le",
                                 std::string("\x00\xD8\x00\xD8\x00\xDC", 6),
                                 kFffd + utf8_of({0x10000})},
                      DecodeCase{"utf16be_lone_lead_at_the_end", "utf-16be",
                                 std::string("\x00\x61\xD8\x00", 4), "a" + kFffd},
                      DecodeCase{"utf16be_lead_then_no_trail", "utf-16be",
                                 std::string("\xD8\x00\x00\x61", 4), kFffd + "a"},
                      DecodeCase{"utf16be_lone_trail", "utf-16be",
                                 std::string("\xDC\x00\x00\x61", 4), kFffd + "a"},
                      DecodeCase{"utf16be_lead_then_a_pair", "utf-16be",
                                 std::string("\xD8\x00\xD8\x00\xDC\x00", 6),
                                 kFffd + utf8_of({0x10000})}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the bytes, the text is well-formed UTF-8.
TEST(DecodeAnyBytes, AlwaysGivesWellFormedUtf8) {
  // Every byte value 0x00 to 0xFF, once and in order.
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  // One or more labels from each decoder family: UTF-8, single-byte tables, the CJK multi-byte
  // decoders, UTF-16 and x-user-defined.
  for (const std::string_view label :
       {"utf-8", "ibm866", "iso-8859-6", "windows-1253", "gb18030", "big5", "euc-jp", "iso-2022-jp",
        "shift_jis", "euc-kr", "utf-16be", "x-user-defined"}) {
    EXPECT_TRUE(qs::utf8::is_valid(decode(all_bytes, label))) << label;
    // Appending byte 0x81 leaves a sequence open at the very end; the rows above use it as a lead
    // byte in gb18030, Big5, Shift_JIS and EUC-KR, so the end-of-input path must also give valid
    // UTF-8.
    EXPECT_TRUE(qs::utf8::is_valid(decode(all_bytes + all_bytes.substr(0x81, 1), label))) << label;
  }
}

}  // namespace
