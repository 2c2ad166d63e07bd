/*
 * Fills a buffer from OpenSSL's random generator.
 */
#include "platform/crypto/random.hpp"

#include <openssl/rand.h>

#include <climits>

namespace qs::crypto {

bool random_bytes(std::span<unsigned char> out) {
  // RAND_bytes takes an int count, so a larger span fails rather than being truncated.
  if (out.size() > static_cast<std::size_t>(INT_MAX)) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace qs::crypto
