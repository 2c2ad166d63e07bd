#include "platform/crypto/md5.hpp"

#include "platform/crypto/base64.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/sha256.hpp"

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
    qs::crypto::Md5 md5;
    // Fed in two pieces, to show that pieces add up.
    md5.update(input.data(), input.size() / 2);
    md5.update(input.data() + input.size() / 2, input.size() - input.size() / 2);
    EXPECT_EQ(md5.hex_digest(), hex) << input;
  }
}

TEST(Sha256, DigestsMatchTheReferenceVectorsInHexadecimal) {
  EXPECT_EQ(qs::crypto::to_hex(qs::crypto::sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(qs::crypto::to_hex(qs::crypto::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Base64, EncodesTheReferenceVectorsWithPadding) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet, and a high byte.
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [input, encoded] : vectors) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    EXPECT_EQ(qs::crypto::to_base64({bytes, input.size()}), encoded) << input;
  }
}

TEST(RandomBytes, TwoDrawsOfSixteenBytesDiffer) {
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(qs::crypto::random_bytes(a));
  ASSERT_TRUE(qs::crypto::random_bytes(b));
  EXPECT_NE(qs::crypto::to_hex(a), qs::crypto::to_hex(b));
}

}  // namespace
