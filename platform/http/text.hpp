// Decoding of a response body as text by the WHATWG Encoding Standard's decode algorithm: a
// byte-order mark wins and is dropped, else the Content-Type charset, else UTF-8; bytes that do
// not decode become U+FFFD. The result is always UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::http {

enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

// The charset parameter of a Content-Type value, unquoted, or nothing.
std::optional<std::string> charset_parameter(std::string_view content_type);

// The encoding a label names (ASCII white space trimmed, case-insensitive), or nothing for a
// label this decoder does not know.
std::optional<Encoding> encoding_for_label(std::string_view label);

// Decodes `bytes` with the encoding `content_type` names (UTF-8 when it names none or one this
// decoder does not know), unless a byte-order mark selects another.
std::string decode_text(std::string_view bytes, std::string_view content_type);

// Decodes with a given encoding after the byte-order-mark check.
std::string decode_text(std::string_view bytes, Encoding fallback);

}  // namespace qs::http
