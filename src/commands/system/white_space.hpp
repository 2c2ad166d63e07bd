// Trimming of text at both ends by the Unicode White_Space property.
#pragma once

#include <string_view>

namespace qs::system {

// `text` (UTF-8) without its leading and trailing characters of the Unicode White_Space set:
// tab, line feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. A byte-order mark (U+FEFF) is not
// white space and stays.
std::string_view trim_white_space(std::string_view text);

}  // namespace qs::system
