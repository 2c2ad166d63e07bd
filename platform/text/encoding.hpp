// Decoding of bytes as text by the WHATWG Encoding Standard: every label of the standard names its
// encoding, a byte-order mark wins over the encoding given and is dropped, and bytes that do not
// decode become U+FFFD. The result is always well-formed UTF-8. UTF-8, UTF-16, x-user-defined and
// replacement are decoded here; the legacy single-byte and multi-byte encodings through iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::text {

// The encodings of the standard, by their names there.
enum class Encoding {
  Utf8,
  // Legacy single-byte encodings.
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  // Legacy multi-byte encodings.
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  // The rest.
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

// The encoding a label names (ASCII white space trimmed, ASCII case ignored), or nothing for a
// label of no encoding of the standard.
std::optional<Encoding> encoding_for_label(std::string_view label);

// The standard's name of `encoding` ("UTF-8", "windows-1252", "Shift_JIS").
std::string_view encoding_name(Encoding encoding);

// Decodes `bytes` with `encoding`, unless a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) selects
// another; the mark is dropped.
std::string decode(std::string_view bytes, Encoding encoding);

// Decodes `bytes` with the encoding `label` names, UTF-8 when it names none, after the
// byte-order-mark check.
std::string decode(std::string_view bytes, std::string_view label);

}  // namespace qs::text
