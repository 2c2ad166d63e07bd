/*
 * Computes a one-shot SHA-256 digest with OpenSSL.
 */
#include "platform/crypto/sha256.hpp"

#include <openssl/sha.h>

namespace qs::crypto {

// The fixed-size array matches OpenSSL's output length, so SHA256 never writes past it.
static_assert(kSha256Bytes == SHA256_DIGEST_LENGTH);

std::array<unsigned char, kSha256Bytes> sha256(std::string_view bytes) {
  std::array<unsigned char, kSha256Bytes> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

}  // namespace qs::crypto
