/*
 * Finds the charset parameter of a Content-Type value and decodes a body with it through
 * text::decode.
 */
#include "platform/http/text.hpp"

#include "platform/text/encoding.hpp"
#include "platform/text/unicode.hpp"

namespace qs::http {

std::optional<std::string> charset_parameter(std::string_view content_type) {
  // type/subtype *( ";" name "=" value ), each value a token or a quoted string.
  const std::size_t n = content_type.size();
  // Parameters start after the first ';', so a value without one has no charset.
  std::size_t i = content_type.find(';');
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  while (i < n) {
    const std::size_t name_start = i;
    while (i < n && content_type[i] != '=' && content_type[i] != ';') ++i;
    const std::string name = text::ascii_lower(
        text::trim_ascii_white_space(content_type.substr(name_start, i - name_start)));
    if (i >= n) break;
    // A parameter without '=' is skipped.
    if (content_type[i] == ';') {
      ++i;
      continue;
    }
    ++i;  // '='
    std::string value;
    if (i < n && content_type[i] == '"') {
      for (++i; i < n && content_type[i] != '"'; ++i) {
        // A backslash escapes the next character, so the quoted "a\"b" yields a"b. Text after the
        // closing quote, up to the next ';', is dropped.
        if (content_type[i] == '\\' && i + 1 < n) ++i;
        value += content_type[i];
      }
      while (i < n && content_type[i] != ';') ++i;
    } else {
      const std::size_t value_start = i;
      while (i < n && content_type[i] != ';') ++i;
      value = std::string(
          text::trim_ascii_white_space(content_type.substr(value_start, i - value_start)));
    }
    // Names are compared lower-cased, and the first charset parameter wins: "text/html;
    // Charset=UTF-8" returns "UTF-8".
    if (name == "charset") return value;
    ++i;  // ';'
  }
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, std::string_view content_type) {
  // A missing charset is passed as an empty name.
  return text::decode(bytes, charset_parameter(content_type).value_or(""));
}

}  // namespace qs::http
