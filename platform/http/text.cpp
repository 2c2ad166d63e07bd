#include "platform/http/text.hpp"

#include <array>
#include <cstdint>

#include "platform/base/utf8.hpp"

namespace qs::http {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim_ascii_ws(std::string_view s) {
  while (!s.empty() && is_ascii_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The UTF-8 decoder of the Encoding Standard: each maximal ill-formed subsequence becomes one
// U+FFFD, and the byte that broke a sequence is looked at again.
std::string decode_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  char32_t cp = 0;
  int needed = 0, seen = 0;
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < in.size();) {
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        utf8::append(out, kReplacement);
      }
      continue;
    }
    if (b < lower || b > upper) {
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      utf8::append(out, kReplacement);
      continue;  // the same byte starts anew
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      utf8::append(out, cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) utf8::append(out, kReplacement);
  return out;
}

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

// windows-1252 bytes 0x80 to 0x9F; the rest map to the code point of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_windows1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F) {
      utf8::append(out, kWindows1252High[b - 0x80]);
    } else {
      utf8::append(out, b);
    }
  }
  return out;
}

struct Label {
  std::string_view name;
  Encoding encoding;
};

constexpr std::array<Label, 31> kLabels = {{
    {"unicode-1-1-utf-8", Encoding::Utf8},
    {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8},
    {"utf-8", Encoding::Utf8},
    {"utf8", Encoding::Utf8},
    {"x-unicode20utf8", Encoding::Utf8},
    {"csunicode", Encoding::Utf16Le},
    {"iso-10646-ucs-2", Encoding::Utf16Le},
    {"ucs-2", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le},
    {"unicodefeff", Encoding::Utf16Le},
    {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},
    {"unicodefffe", Encoding::Utf16Be},
    {"utf-16be", Encoding::Utf16Be},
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
}};

}  // namespace

std::optional<std::string> charset_parameter(std::string_view content_type) {
  // type/subtype *( ";" name "=" value ), each value a token or a quoted string.
  const std::size_t n = content_type.size();
  std::size_t i = content_type.find(';');
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  while (i < n) {
    const std::size_t name_start = i;
    while (i < n && content_type[i] != '=' && content_type[i] != ';') ++i;
    const std::string name =
        ascii_lower(trim_ascii_ws(content_type.substr(name_start, i - name_start)));
    if (i >= n) break;
    if (content_type[i] == ';') {
      ++i;
      continue;
    }
    ++i;  // '='
    std::string value;
    if (i < n && content_type[i] == '"') {
      for (++i; i < n && content_type[i] != '"'; ++i) {
        if (content_type[i] == '\\' && i + 1 < n) ++i;
        value += content_type[i];
      }
      while (i < n && content_type[i] != ';') ++i;
    } else {
      const std::size_t value_start = i;
      while (i < n && content_type[i] != ';') ++i;
      value = std::string(trim_ascii_ws(content_type.substr(value_start, i - value_start)));
    }
    if (name == "charset") return value;
    ++i;  // ';'
  }
  return std::nullopt;
}

std::optional<Encoding> encoding_for_label(std::string_view label) {
  const std::string key = ascii_lower(trim_ascii_ws(label));
  for (const auto& l : kLabels) {
    if (l.name == key) return l.encoding;
  }
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, Encoding fallback) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return decode_utf8(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
    return decode_utf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
    return decode_utf16(bytes.substr(2), true);
  switch (fallback) {
    case Encoding::Utf8:
      return decode_utf8(bytes);
    case Encoding::Utf16Le:
      return decode_utf16(bytes, false);
    case Encoding::Utf16Be:
      return decode_utf16(bytes, true);
    case Encoding::Windows1252:
      return decode_windows1252(bytes);
  }
  return decode_utf8(bytes);
}

std::string decode_text(std::string_view bytes, std::string_view content_type) {
  Encoding enc = Encoding::Utf8;
  if (auto label = charset_parameter(content_type)) {
    if (auto e = encoding_for_label(*label)) enc = *e;
  }
  return decode_text(bytes, enc);
}

}  // namespace qs::http
