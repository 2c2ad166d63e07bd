/*
 * Computes SHA-256 through BcryptHash's update and finish, then copies the variable-length result
 * into a fixed array.
 */
#include <algorithm>
#include <stdexcept>

#include "platform/crypto/bcrypt_hash_win.hpp"
#include "platform/crypto/sha256.hpp"

namespace qs::crypto {

std::array<unsigned char, kSha256Bytes> sha256(std::string_view bytes) {
  BcryptHash hash(BCRYPT_SHA256_ALGORITHM);
  hash.update(bytes.data(), bytes.size());
  const std::vector<unsigned char> digest = hash.finish();
  // This check keeps std::copy within the 32-byte array; a digest of any other size throws
  // instead.
  if (digest.size() != kSha256Bytes) throw std::runtime_error("SHA-256 digest of a wrong size");
  std::array<unsigned char, kSha256Bytes> out{};
  std::copy(digest.begin(), digest.end(), out.begin());
  return out;
}

}  // namespace qs::crypto
