// Character classes and cuts of UTF-8 text: the Unicode White_Space set, trimming (of it, and of
// ASCII white space), ASCII lower case, the first characters of a text, and the cut with which a
// refusal quotes an outside text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qs::text {

// Whether `c` has the Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. U+FEFF and U+200B are not.
bool is_white_space(char32_t c);

// `c` with the ASCII capitals A to Z as a to z; every other character as it is.
char32_t ascii_lower(char32_t c);

// `s` with its ASCII capitals A to Z as a to z; every other byte (those of UTF-8 sequences among
// them) as it is, as labels and header parameter names are compared.
std::string ascii_lower(std::string_view s);

// `s` without the White_Space characters at either end. Bytes that are not valid UTF-8 are never
// white space.
std::string_view trim_white_space(std::string_view s);

// `s` without ASCII white space (tab, line feed, form feed, carriage return, space) at either end,
// as labels and header parameters are read.
std::string_view trim_ascii_white_space(std::string_view s);

// The first `count` characters of `s` (all of it when it has fewer). A well-formed sequence is
// never cut, and each broken start of one counts as one character, as it becomes one U+FFFD when
// read lossily: bytes that are not UTF-8 still give at most 4 bytes a character.
std::string_view first_characters(std::string_view s, std::size_t count);

// The most characters of an outside text (an argument, a command name, a token the JSON reader
// read) that a refusal quotes: enough to know the text again, few enough that the answer stays
// small whatever the page sent.
inline constexpr std::size_t kEchoedCharacters = 40;

// The part of `s` that a refusal quotes: its first kEchoedCharacters characters.
std::string_view echoed_part(std::string_view s);

// What follows `shown`, the echoed part of `whole`, in a refusal: `close` (the quote's closing
// mark, if it has one) when `shown` is all of `whole`; otherwise "…", `close` and " (cut)", so
// that a cut quote says so.
std::string echo_close(std::string_view shown, std::string_view whole, std::string_view close);

// `s` as a refusal echoes it without quotation marks: its echoed part, then the cut mark when
// that is not all of it ("…" and " (cut)").
std::string echoed(std::string_view s);

}  // namespace qs::text
