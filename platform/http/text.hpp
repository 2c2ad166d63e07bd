// Decoding of a response body as text by the WHATWG Encoding Standard's decode algorithm: a
// byte-order mark wins and is dropped, else the encoding the Content-Type charset names, else
// UTF-8; bytes that do not decode become U+FFFD. The result is always UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::http {

// The charset parameter of a Content-Type value, unquoted, or nothing.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes `bytes` with the encoding `content_type`'s charset names (UTF-8 when it names none or no
// encoding of the standard), unless a byte-order mark selects another.
std::string decode_text(std::string_view bytes, std::string_view content_type);

}  // namespace qs::http
