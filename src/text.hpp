// Small text helpers over UTF-8 shared by the commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qs {

// `s` without the Unicode white space (the White_Space property) at either end. Bytes that are
// not valid UTF-8 are never white space.
std::string_view trim_unicode_ws(std::string_view s);

// The first `count` Unicode characters of valid UTF-8 text (all of it when it has fewer).
std::string_view first_characters(std::string_view s, std::size_t count);

}  // namespace qs
