#include "platform/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Utf8, WellFormedTextIsToldFromIllFormedBytes) {
  const std::pair<std::string, bool> cases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {"", true},
      {"\xC3", false},              // cut short
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xC0\xAF", false},          // overlong
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xFF", false},              // never a lead byte
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(qs::utf8::is_valid(text), valid) << text;
}

TEST(Utf8, LossyDecodingReplacesEachInvalidSequenceByOneReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // a sequence cut short by the end
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                     // cut short by a plain byte, which stays
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong form: two bad bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(qs::utf8::decode_lossy(c.bytes), c.text);
}

}  // namespace
