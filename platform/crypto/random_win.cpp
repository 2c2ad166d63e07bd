#include <windows.h>
// windows.h first: bcrypt.h builds on its types.
#include <bcrypt.h>

#include <limits>

#include "platform/crypto/random.hpp"

namespace qs::crypto {

bool random_bytes(std::span<unsigned char> out) {
  if (out.size() > std::numeric_limits<ULONG>::max()) return false;
  return ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

}  // namespace qs::crypto
