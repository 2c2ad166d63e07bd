#include "platform/shell/opener.hpp"

#include <gtest/gtest.h>

namespace qs::shell {
namespace {

// The installer's own setting: a mail or telephone link, or an http or https address.
constexpr const char* kPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

TEST(Opener, AcceptsWebMailAndTelephoneAddressesOnly) {
  struct Case {
    const char* address;
    bool accepted;
  };
  const Case cases[] = {
      {"https://www.quarro.example/support", true},
      {"http://example.com", true},
      {"https://ab", true},
      {"mailto:help@quarro.example", true},
      {"tel:+4912345", false},  // "+" is not a word character
      {"tel:0049123", true},
      {"https://a", false},  // one character after the scheme
      {"https://-bad.example", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://files.example", false},
      {"HTTPS://EXAMPLE.COM", false},  // the scheme is matched as written
      {" https://example.com", false},
      {"xhttps://example.com", false},  // matched from the first character
      {"qs://localhost/", false},
      {"", false},
      // Word characters are those of Unicode, as addresses are UTF-8 text.
      {"https://\u00fcnicode.example", true},
      {"tel:\u0660\u0661\u0662", true},
      {"https://\u2014dash.example", false},  // a dash is no word character
      // "." takes any character but a line feed.
      {"https://a\r", true},
      {"https://a\n", false},
      {"https://a\xff", false},  // not UTF-8
  };
  const OpenerSettings settings{.enabled = true, .pattern = kPattern};
  for (const Case& c : cases)
    EXPECT_EQ(opener_accepts(settings, c.address), c.accepted) << c.address;
  EXPECT_FALSE(
      opener_accepts(OpenerSettings{.enabled = false, .pattern = kPattern}, "https://example.com"));
}

}  // namespace
}  // namespace qs::shell
