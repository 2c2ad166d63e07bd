/*
 * Checks the Md5 digest against reference input and digest pairs, feeding each input in two pieces
 * so that several update calls must add up to the same digest as one.
 */
#include "platform/win/md5.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(Md5, DigestsMatchTheReferenceVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, hex] : vectors) {
    qs::win::Md5 md5;
    // Fed in two pieces, to show that pieces add up.
    md5.update(input.data(), input.size() / 2);
    // The second piece starts where the first ended and takes the remainder, so odd lengths lose
    // no byte: "abc" goes in as 1 byte, then 2.
    md5.update(input.data() + input.size() / 2, input.size() - input.size() / 2);
    EXPECT_EQ(md5.hex_digest(), hex) << input;
  }
}

}  // namespace
