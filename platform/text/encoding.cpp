#include "platform/text/encoding.hpp"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstddef>
#include <mutex>

#include "platform/base/utf8.hpp"
#include "platform/text/unicode.hpp"

namespace qs::text {
namespace {

constexpr char32_t kReplacement = utf8::kReplacementCharacter;

enum class Kind { Utf8, SingleByte, MultiByte, Replacement, Utf16Be, Utf16Le, XUserDefined };

struct EncodingInfo {
  Encoding encoding;
  std::string_view name;
  Kind kind;
  // The legacy encodings: the name of the glibc converter that holds the standard's index.
  const char* iconv_name = nullptr;
  // windows-*: a byte 0x80 to 0x9F that the converter leaves unmapped is the C1 control of the same
  // value, as in the standard's indexes.
  bool c1_controls = false;
  // Shift_JIS and the two Chinese encodings give the byte 0x80 on its own a code point of its own.
  char32_t lone_0x80 = 0;
  // The two-byte encodings: the lead bytes, in up to two ranges. A lead whose pair maps to nothing
  // is one error together with a trail byte that is not ASCII; an ASCII trail is read afresh.
  struct Range {
    unsigned char first = 0, last = 0;
  };
  Range leads[2] = {};
};

// In the order of `Encoding`.
constexpr EncodingInfo kEncodings[] = {
    {Encoding::Utf8, "UTF-8", Kind::Utf8},
    {Encoding::Ibm866, "IBM866", Kind::SingleByte, "IBM866"},
    {Encoding::Iso8859_2, "ISO-8859-2", Kind::SingleByte, "ISO-8859-2"},
    {Encoding::Iso8859_3, "ISO-8859-3", Kind::SingleByte, "ISO-8859-3"},
    {Encoding::Iso8859_4, "ISO-8859-4", Kind::SingleByte, "ISO-8859-4"},
    {Encoding::Iso8859_5, "ISO-8859-5", Kind::SingleByte, "ISO-8859-5"},
    {Encoding::Iso8859_6, "ISO-8859-6", Kind::SingleByte, "ISO-8859-6"},
    {Encoding::Iso8859_7, "ISO-8859-7", Kind::SingleByte, "ISO-8859-7"},
    {Encoding::Iso8859_8, "ISO-8859-8", Kind::SingleByte, "ISO-8859-8"},
    {Encoding::Iso8859_8I, "ISO-8859-8-I", Kind::SingleByte, "ISO-8859-8"},
    {Encoding::Iso8859_10, "ISO-8859-10", Kind::SingleByte, "ISO-8859-10"},
    {Encoding::Iso8859_13, "ISO-8859-13", Kind::SingleByte, "ISO-8859-13"},
    {Encoding::Iso8859_14, "ISO-8859-14", Kind::SingleByte, "ISO-8859-14"},
    {Encoding::Iso8859_15, "ISO-8859-15", Kind::SingleByte, "ISO-8859-15"},
    {Encoding::Iso8859_16, "ISO-8859-16", Kind::SingleByte, "ISO-8859-16"},
    {Encoding::Koi8R, "KOI8-R", Kind::SingleByte, "KOI8-R"},
    {Encoding::Koi8U, "KOI8-U", Kind::SingleByte, "KOI8-U"},
    {Encoding::Macintosh, "macintosh", Kind::SingleByte, "MACINTOSH"},
    {Encoding::Windows874, "windows-874", Kind::SingleByte, "CP874", true},
    {Encoding::Windows1250, "windows-1250", Kind::SingleByte, "CP1250", true},
    {Encoding::Windows1251, "windows-1251", Kind::SingleByte, "CP1251", true},
    {Encoding::Windows1252, "windows-1252", Kind::SingleByte, "CP1252", true},
    {Encoding::Windows1253, "windows-1253", Kind::SingleByte, "CP1253", true},
    {Encoding::Windows1254, "windows-1254", Kind::SingleByte, "CP1254", true},
    {Encoding::Windows1255, "windows-1255", Kind::SingleByte, "CP1255", true},
    {Encoding::Windows1256, "windows-1256", Kind::SingleByte, "CP1256", true},
    {Encoding::Windows1257, "windows-1257", Kind::SingleByte, "CP1257", true},
    {Encoding::Windows1258, "windows-1258", Kind::SingleByte, "CP1258", true},
    {Encoding::XMacCyrillic, "x-mac-cyrillic", Kind::SingleByte, "MAC-CYRILLIC"},
    // GBK is decoded as gb18030, its superset.
    {Encoding::Gbk, "GBK", Kind::MultiByte, "GB18030", false, 0x20AC, {{0x81, 0xFE}}},
    {Encoding::Gb18030, "gb18030", Kind::MultiByte, "GB18030", false, 0x20AC, {{0x81, 0xFE}}},
    // The standard's Big5 is Big5 with the Hong Kong extensions.
    {Encoding::Big5, "Big5", Kind::MultiByte, "BIG5-HKSCS", false, 0, {{0x81, 0xFE}}},
    // Its index is the Windows form of JIS X 0208 (the wave dash is U+FF5E).
    {Encoding::EucJp,
     "EUC-JP",
     Kind::MultiByte,
     "EUC-JP-MS",
     false,
     0,
     {{0x8E, 0x8E}, {0xA1, 0xFE}}},
    {Encoding::Iso2022Jp, "ISO-2022-JP", Kind::MultiByte, "ISO-2022-JP"},
    // The standard's Shift_JIS is Windows-31J, and its EUC-KR is Windows-949.
    {Encoding::ShiftJis,
     "Shift_JIS",
     Kind::MultiByte,
     "CP932",
     false,
     0x0080,
     {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {Encoding::EucKr, "EUC-KR", Kind::MultiByte, "CP949", false, 0, {{0x81, 0xFE}}},
    {Encoding::Replacement, "replacement", Kind::Replacement},
    {Encoding::Utf16Be, "UTF-16BE", Kind::Utf16Be},
    {Encoding::Utf16Le, "UTF-16LE", Kind::Utf16Le},
    {Encoding::XUserDefined, "x-user-defined", Kind::XUserDefined},
};

constexpr std::size_t kEncodingCount = std::size(kEncodings);

constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < kEncodingCount; ++i) {
    if (static_cast<std::size_t>(kEncodings[i].encoding) != i) return false;
  }
  return true;
}
static_assert(in_enum_order(), "kEncodings follows the order of Encoding");

const EncodingInfo& info_of(Encoding e) { return kEncodings[static_cast<std::size_t>(e)]; }

// Bytes of single-byte encodings where glibc's converter and the standard's index disagree: the
// standard's value.
struct ByteOverride {
  Encoding encoding;
  unsigned char byte;
  char32_t code_point;
};

constexpr ByteOverride kByteOverrides[] = {
    {Encoding::Koi8U, 0xAE, 0x045E},         // KOI8-RU's letters where KOI8-U has box drawings
    {Encoding::Koi8U, 0xBE, 0x040E},         //
    {Encoding::Macintosh, 0xC6, 0x2206},     // INCREMENT, not GREEK CAPITAL LETTER DELTA
    {Encoding::Macintosh, 0xF0, 0xF8FF},     // the Apple logo's private-use code point
    {Encoding::Windows1255, 0xCA, 0x05BA},   // HEBREW POINT HOLAM HASER FOR VAV
    {Encoding::XMacCyrillic, 0xFF, 0x20AC},  // the euro sign of Mac OS 9 and later
};

// The standard's labels, grouped by encoding.
struct Label {
  std::string_view label;
  Encoding encoding;
};

constexpr std::array<Label, 228> kLabels = {{
    {"unicode-1-1-utf-8", Encoding::Utf8},
    {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8},
    {"utf-8", Encoding::Utf8},
    {"utf8", Encoding::Utf8},
    {"x-unicode20utf8", Encoding::Utf8},
    {"unicodefffe", Encoding::Utf16Be},
    {"utf-16be", Encoding::Utf16Be},
    {"csunicode", Encoding::Utf16Le},
    {"iso-10646-ucs-2", Encoding::Utf16Le},
    {"ucs-2", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le},
    {"unicodefeff", Encoding::Utf16Le},
    {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},
    {"csisolatin2", Encoding::Iso8859_2},
    {"iso-8859-2", Encoding::Iso8859_2},
    {"iso-ir-101", Encoding::Iso8859_2},
    {"iso8859-2", Encoding::Iso8859_2},
    {"iso88592", Encoding::Iso8859_2},
    {"iso_8859-2", Encoding::Iso8859_2},
    {"iso_8859-2:1987", Encoding::Iso8859_2},
    {"l2", Encoding::Iso8859_2},
    {"latin2", Encoding::Iso8859_2},
    {"csisolatin3", Encoding::Iso8859_3},
    {"iso-8859-3", Encoding::Iso8859_3},
    {"iso-ir-109", Encoding::Iso8859_3},
    {"iso8859-3", Encoding::Iso8859_3},
    {"iso88593", Encoding::Iso8859_3},
    {"iso_8859-3", Encoding::Iso8859_3},
    {"iso_8859-3:1988", Encoding::Iso8859_3},
    {"l3", Encoding::Iso8859_3},
    {"latin3", Encoding::Iso8859_3},
    {"csisolatin4", Encoding::Iso8859_4},
    {"iso-8859-4", Encoding::Iso8859_4},
    {"iso-ir-110", Encoding::Iso8859_4},
    {"iso8859-4", Encoding::Iso8859_4},
    {"iso88594", Encoding::Iso8859_4},
    {"iso_8859-4", Encoding::Iso8859_4},
    {"iso_8859-4:1988", Encoding::Iso8859_4},
    {"l4", Encoding::Iso8859_4},
    {"latin4", Encoding::Iso8859_4},
    {"csisolatincyrillic", Encoding::Iso8859_5},
    {"cyrillic", Encoding::Iso8859_5},
    {"iso-8859-5", Encoding::Iso8859_5},
    {"iso-ir-144", Encoding::Iso8859_5},
    {"iso8859-5", Encoding::Iso8859_5},
    {"iso88595", Encoding::Iso8859_5},
    {"iso_8859-5", Encoding::Iso8859_5},
    {"iso_8859-5:1988", Encoding::Iso8859_5},
    {"arabic", Encoding::Iso8859_6},
    {"asmo-708", Encoding::Iso8859_6},
    {"csiso88596e", Encoding::Iso8859_6},
    {"csiso88596i", Encoding::Iso8859_6},
    {"csisolatinarabic", Encoding::Iso8859_6},
    {"ecma-114", Encoding::Iso8859_6},
    {"iso-8859-6", Encoding::Iso8859_6},
    {"iso-8859-6-e", Encoding::Iso8859_6},
    {"iso-8859-6-i", Encoding::Iso8859_6},
    {"iso-ir-127", Encoding::Iso8859_6},
    {"iso8859-6", Encoding::Iso8859_6},
    {"iso88596", Encoding::Iso8859_6},
    {"iso_8859-6", Encoding::Iso8859_6},
    {"iso_8859-6:1987", Encoding::Iso8859_6},
    {"csisolatingreek", Encoding::Iso8859_7},
    {"ecma-118", Encoding::Iso8859_7},
    {"elot_928", Encoding::Iso8859_7},
    {"greek", Encoding::Iso8859_7},
    {"greek8", Encoding::Iso8859_7},
    {"iso-8859-7", Encoding::Iso8859_7},
    {"iso-ir-126", Encoding::Iso8859_7},
    {"iso8859-7", Encoding::Iso8859_7},
    {"iso88597", Encoding::Iso8859_7},
    {"iso_8859-7", Encoding::Iso8859_7},
    {"iso_8859-7:1987", Encoding::Iso8859_7},
    {"sun_eu_greek", Encoding::Iso8859_7},
    {"csiso88598e", Encoding::Iso8859_8},
    {"csisolatinhebrew", Encoding::Iso8859_8},
    {"hebrew", Encoding::Iso8859_8},
    {"iso-8859-8", Encoding::Iso8859_8},
    {"iso-8859-8-e", Encoding::Iso8859_8},
    {"iso-ir-138", Encoding::Iso8859_8},
    {"iso8859-8", Encoding::Iso8859_8},
    {"iso88598", Encoding::Iso8859_8},
    {"iso_8859-8", Encoding::Iso8859_8},
    {"iso_8859-8:1988", Encoding::Iso8859_8},
    {"visual", Encoding::Iso8859_8},
    {"csiso88598i", Encoding::Iso8859_8I},
    {"iso-8859-8-i", Encoding::Iso8859_8I},
    {"logical", Encoding::Iso8859_8I},
    {"iso-8859-16", Encoding::Iso8859_16},
    {"cskoi8r", Encoding::Koi8R},
    {"koi", Encoding::Koi8R},
    {"koi8", Encoding::Koi8R},
    {"koi8-r", Encoding::Koi8R},
    {"koi8_r", Encoding::Koi8R},
    {"koi8-ru", Encoding::Koi8U},
    {"koi8-u", Encoding::Koi8U},
    {"dos-874", Encoding::Windows874},
    {"iso-8859-11", Encoding::Windows874},
    {"iso8859-11", Encoding::Windows874},
    {"iso885911", Encoding::Windows874},
    {"tis-620", Encoding::Windows874},
    {"windows-874", Encoding::Windows874},
    {"866", Encoding::Ibm866},
    {"cp866", Encoding::Ibm866},
    {"csibm866", Encoding::Ibm866},
    {"ibm866", Encoding::Ibm866},
    {"x-mac-cyrillic", Encoding::XMacCyrillic},
    {"x-mac-ukrainian", Encoding::XMacCyrillic},
    {"csmacintosh", Encoding::Macintosh},
    {"mac", Encoding::Macintosh},
    {"macintosh", Encoding::Macintosh},
    {"x-mac-roman", Encoding::Macintosh},
    {"chinese", Encoding::Gbk},
    {"csgb2312", Encoding::Gbk},
    {"csiso58gb231280", Encoding::Gbk},
    {"gb2312", Encoding::Gbk},
    {"gb_2312", Encoding::Gbk},
    {"gb_2312-80", Encoding::Gbk},
    {"gbk", Encoding::Gbk},
    {"iso-ir-58", Encoding::Gbk},
    {"x-gbk", Encoding::Gbk},
    {"gb18030", Encoding::Gb18030},
    {"big5", Encoding::Big5},
    {"big5-hkscs", Encoding::Big5},
    {"cn-big5", Encoding::Big5},
    {"csbig5", Encoding::Big5},
    {"x-x-big5", Encoding::Big5},
    {"cseucpkdfmtjapanese", Encoding::EucJp},
    {"euc-jp", Encoding::EucJp},
    {"x-euc-jp", Encoding::EucJp},
    {"csshiftjis", Encoding::ShiftJis},
    {"ms932", Encoding::ShiftJis},
    {"ms_kanji", Encoding::ShiftJis},
    {"shift-jis", Encoding::ShiftJis},
    {"shift_jis", Encoding::ShiftJis},
    {"sjis", Encoding::ShiftJis},
    {"windows-31j", Encoding::ShiftJis},
    {"x-sjis", Encoding::ShiftJis},
    {"cseuckr", Encoding::EucKr},
    {"csksc56011987", Encoding::EucKr},
    {"euc-kr", Encoding::EucKr},
    {"iso-ir-149", Encoding::EucKr},
    {"korean", Encoding::EucKr},
    {"ks_c_5601-1987", Encoding::EucKr},
    {"ks_c_5601-1989", Encoding::EucKr},
    {"ksc5601", Encoding::EucKr},
    {"ksc_5601", Encoding::EucKr},
    {"windows-949", Encoding::EucKr},
    {"csiso2022jp", Encoding::Iso2022Jp},
    {"iso-2022-jp", Encoding::Iso2022Jp},
    {"csiso2022kr", Encoding::Replacement},
    {"hz-gb-2312", Encoding::Replacement},
    {"iso-2022-cn", Encoding::Replacement},
    {"iso-2022-cn-ext", Encoding::Replacement},
    {"iso-2022-kr", Encoding::Replacement},
    {"replacement", Encoding::Replacement},
    {"x-user-defined", Encoding::XUserDefined},
    {"csisolatin6", Encoding::Iso8859_10},
    {"iso-8859-10", Encoding::Iso8859_10},
    {"iso-ir-157", Encoding::Iso8859_10},
    {"iso8859-10", Encoding::Iso8859_10},
    {"iso885910", Encoding::Iso8859_10},
    {"l6", Encoding::Iso8859_10},
    {"latin6", Encoding::Iso8859_10},
    {"iso-8859-13", Encoding::Iso8859_13},
    {"iso8859-13", Encoding::Iso8859_13},
    {"iso885913", Encoding::Iso8859_13},
    {"iso-8859-14", Encoding::Iso8859_14},
    {"iso8859-14", Encoding::Iso8859_14},
    {"iso885914", Encoding::Iso8859_14},
    {"csisolatin9", Encoding::Iso8859_15},
    {"iso-8859-15", Encoding::Iso8859_15},
    {"iso8859-15", Encoding::Iso8859_15},
    {"iso885915", Encoding::Iso8859_15},
    {"iso_8859-15", Encoding::Iso8859_15},
    {"l9", Encoding::Iso8859_15},
    {"cp1250", Encoding::Windows1250},
    {"windows-1250", Encoding::Windows1250},
    {"x-cp1250", Encoding::Windows1250},
    {"cp1251", Encoding::Windows1251},
    {"windows-1251", Encoding::Windows1251},
    {"x-cp1251", Encoding::Windows1251},
    {"ansi_x3.4-1968", Encoding::Windows1252},
    {"ascii", Encoding::Windows1252},
    {"cp1252", Encoding::Windows1252},
    {"cp819", Encoding::Windows1252},
    {"csisolatin1", Encoding::Windows1252},
    {"ibm819", Encoding::Windows1252},
    {"iso-8859-1", Encoding::Windows1252},
    {"iso-ir-100", Encoding::Windows1252},
    {"iso8859-1", Encoding::Windows1252},
    {"iso88591", Encoding::Windows1252},
    {"iso_8859-1", Encoding::Windows1252},
    {"iso_8859-1:1987", Encoding::Windows1252},
    {"l1", Encoding::Windows1252},
    {"latin1", Encoding::Windows1252},
    {"us-ascii", Encoding::Windows1252},
    {"windows-1252", Encoding::Windows1252},
    {"x-cp1252", Encoding::Windows1252},
    {"cp1253", Encoding::Windows1253},
    {"windows-1253", Encoding::Windows1253},
    {"x-cp1253", Encoding::Windows1253},
    {"cp1254", Encoding::Windows1254},
    {"csisolatin5", Encoding::Windows1254},
    {"iso-8859-9", Encoding::Windows1254},
    {"iso-ir-148", Encoding::Windows1254},
    {"iso8859-9", Encoding::Windows1254},
    {"iso88599", Encoding::Windows1254},
    {"iso_8859-9", Encoding::Windows1254},
    {"iso_8859-9:1989", Encoding::Windows1254},
    {"l5", Encoding::Windows1254},
    {"latin5", Encoding::Windows1254},
    {"windows-1254", Encoding::Windows1254},
    {"x-cp1254", Encoding::Windows1254},
    {"cp1255", Encoding::Windows1255},
    {"windows-1255", Encoding::Windows1255},
    {"x-cp1255", Encoding::Windows1255},
    {"cp1256", Encoding::Windows1256},
    {"windows-1256", Encoding::Windows1256},
    {"x-cp1256", Encoding::Windows1256},
    {"cp1257", Encoding::Windows1257},
    {"windows-1257", Encoding::Windows1257},
    {"x-cp1257", Encoding::Windows1257},
    {"cp1258", Encoding::Windows1258},
    {"windows-1258", Encoding::Windows1258},
    {"x-cp1258", Encoding::Windows1258},
}};

std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  std::optional<char16_t> lead;
  std::size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    const auto b1 = static_cast<unsigned char>(in[i + 1]);
    const char16_t unit =
        big_endian ? static_cast<char16_t>((b0 << 8) | b1) : static_cast<char16_t>((b1 << 8) | b0);
    if (lead) {
      const char16_t l = *lead;
      lead.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        utf8::append(out, 0x10000 + ((static_cast<char32_t>(l) - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      utf8::append(out, kReplacement);  // the unit is looked at again below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      utf8::append(out, kReplacement);
    } else {
      utf8::append(out, unit);
    }
  }
  if (lead || i < in.size()) utf8::append(out, kReplacement);
  return out;
}

// A glibc converter to UTF-8, closed with its owner.
class Converter {
 public:
  explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  enum class Stop { End, Invalid, Incomplete };

  // Converts as much of `in` as it can, appending to `out`; moves `in` to where it stopped.
  Stop convert(std::string_view& in, std::string& out) {
    // iconv does not write through its input pointer.
    char* from = const_cast<char*>(in.data());
    std::size_t from_left = in.size();
    Stop stop = Stop::End;
    for (;;) {
      std::array<char, 4096> buffer;
      char* to = buffer.data();
      std::size_t to_left = buffer.size();
      const std::size_t r = iconv(cd_, &from, &from_left, &to, &to_left);
      out.append(buffer.data(), static_cast<std::size_t>(to - buffer.data()));
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) continue;
      stop = errno == EILSEQ ? Stop::Invalid : Stop::Incomplete;
      break;
    }
    in = std::string_view(from, from_left);
    return stop;
  }

  // Writes what a stateful converter still holds and returns it to its initial state.
  void finish(std::string& out) {
    std::array<char, 64> buffer;
    char* to = buffer.data();
    std::size_t to_left = buffer.size();
    iconv(cd_, nullptr, nullptr, &to, &to_left);
    out.append(buffer.data(), static_cast<std::size_t>(to - buffer.data()));
  }

 private:
  iconv_t cd_;
};

// The code points of the bytes 0x80 to 0xFF of a single-byte encoding (U+FFFD where it has none),
// read from its converter one byte at a time, so that no byte is joined with the next (glibc's
// windows-1255 and windows-1258 compose a letter with a following mark).
using HighHalf = std::array<char32_t, 128>;

HighHalf read_high_half(const EncodingInfo& info) {
  HighHalf table;
  table.fill(kReplacement);
  Converter converter(info.iconv_name);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const char byte = static_cast<char>(0x80 + i);
    std::string_view in(&byte, 1);
    std::string out;
    if (converter.ok()) {
      converter.convert(in, out);
      converter.finish(out);  // also back to the initial state after a failure
    }
    const utf8::Sequence seq = utf8::sequence_at_start(out);
    if (in.empty() && seq.complete && seq.length == out.size()) {
      table[i] = seq.code_point;
    } else if (info.c1_controls && i < 0x20) {
      table[i] = static_cast<char32_t>(0x80 + i);
    }
  }
  for (const ByteOverride& o : kByteOverrides) {
    if (o.encoding == info.encoding) table[o.byte - 0x80] = o.code_point;
  }
  return table;
}

const HighHalf& high_half(const EncodingInfo& info) {
  static std::array<HighHalf, kEncodingCount> tables;
  static std::array<std::once_flag, kEncodingCount> read;
  const auto i = static_cast<std::size_t>(info.encoding);
  std::call_once(read[i], [&] { tables[i] = read_high_half(info); });
  return tables[i];
}

std::string decode_single_byte(std::string_view in, const EncodingInfo& info) {
  const HighHalf& high = high_half(info);
  std::string out;
  out.reserve(in.size());
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    utf8::append(out, b < 0x80 ? char32_t{b} : high[b - 0x80]);
  }
  return out;
}

bool is_lead(const EncodingInfo& info, unsigned char b) {
  for (const EncodingInfo::Range& r : info.leads) {
    if (r.first != 0 && b >= r.first && b <= r.last) return true;
  }
  return false;
}

bool has_leads(const EncodingInfo& info) { return info.leads[0].first != 0; }

bool in_range(unsigned char b, unsigned char first, unsigned char last) {
  return b >= first && b <= last;
}

// Whether `rest`, the bytes that the converter leaves as a sequence cut short by the end of the
// input, can still begin one sequence, so that they make one error together. The converter asks
// for a sequence's whole length before it looks at the bytes after the first, so `rest` may hold a
// byte that no sequence of that length takes.
bool could_go_on(const EncodingInfo& info, std::string_view rest) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  switch (info.encoding) {
    case Encoding::Gbk:
    case Encoding::Gb18030:
      // Four bytes: a lead, 0x30 to 0x39, 0x81 to 0xFE, 0x30 to 0x39.
      return (rest.size() < 2 || in_range(at(1), 0x30, 0x39)) &&
             (rest.size() < 3 || in_range(at(2), 0x81, 0xFE));
    case Encoding::Iso2022Jp:
      // An escape sequence cut short is an error, and what followed the escape is read again.
      return rest.size() < 2 || at(0) != 0x1B;
    default:
      // EUC-JP's 0x8F and the byte after it: a second byte that is not ASCII belongs to the error.
      return true;
  }
}

std::string decode_multi_byte(std::string_view in, const EncodingInfo& info) {
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  Converter converter(info.iconv_name);
  if (!converter.ok()) {
    // Without the converter only the ASCII bytes can be read.
    for (const char c : in) {
      const auto b = static_cast<unsigned char>(c);
      utf8::append(out, b < 0x80 ? char32_t{b} : kReplacement);
    }
    return out;
  }
  const char* last_error = nullptr;
  for (;;) {
    const Converter::Stop stop = converter.convert(in, out);
    if (stop == Converter::Stop::End) break;
    if (stop == Converter::Stop::Incomplete && !could_go_on(info, in)) {
      // Not a sequence cut short after all: one replacement for its first byte, and the bytes
      // after it are read afresh.
      utf8::append(out, kReplacement);
      in.remove_prefix(1);
      continue;
    }
    if (stop == Converter::Stop::Incomplete || in.empty()) {
      // A sequence cut short by the end of the bytes.
      utf8::append(out, kReplacement);
      break;
    }
    // A byte that begins no sequence, or a sequence that maps to nothing: one replacement.
    const auto b = static_cast<unsigned char>(in.front());
    utf8::append(out, b == 0x80 && info.lone_0x80 != 0 ? info.lone_0x80 : kReplacement);
    if (b < 0x80 && has_leads(info) && in.data() != last_error) {
      // An ASCII byte begins no error in these encodings: the converter passed over the sequence
      // it could not map and stopped after it (glibc's CP949 does so for 0xA2 0xE8). The byte is
      // read afresh.
      last_error = in.data();
      continue;
    }
    last_error = in.data();
    const bool pair =
        in.size() >= 2 && is_lead(info, b) && static_cast<unsigned char>(in[1]) >= 0x80;
    in.remove_prefix(pair ? 2 : 1);
  }
  converter.finish(out);
  return out;
}

std::string decode_x_user_defined(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    utf8::append(out, b < 0x80 ? char32_t{b} : char32_t{0xF780} + (b - 0x80));
  }
  return out;
}

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
  const std::string key = ascii_lower(trim_ascii_white_space(label));
  for (const Label& l : kLabels) {
    if (key == l.label) return l.encoding;
  }
  return std::nullopt;
}

std::string_view encoding_name(Encoding encoding) { return info_of(encoding).name; }

std::string decode(std::string_view bytes, Encoding encoding) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8::decode_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  const EncodingInfo& info = info_of(encoding);
  switch (info.kind) {
    case Kind::Utf8:
      return utf8::decode_lossy(bytes);
    case Kind::SingleByte:
      return decode_single_byte(bytes, info);
    case Kind::MultiByte:
      return decode_multi_byte(bytes, info);
    case Kind::Replacement: {
      // The whole of a non-empty input is one error.
      std::string out;
      if (!bytes.empty()) utf8::append(out, kReplacement);
      return out;
    }
    case Kind::Utf16Be:
      return decode_utf16(bytes, true);
    case Kind::Utf16Le:
      return decode_utf16(bytes, false);
    case Kind::XUserDefined:
      return decode_x_user_defined(bytes);
  }
  return utf8::decode_lossy(bytes);
}

std::string decode(std::string_view bytes, std::string_view label) {
  return decode(bytes, encoding_for_label(label).value_or(Encoding::Utf8));
}

}  // namespace qs::text
