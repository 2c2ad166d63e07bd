/*
 * Writes each byte as two digits from a 16-character table, high nibble first, so 0x3C gives "3c".
 */
#include "platform/crypto/hex.hpp"

namespace qs::crypto {

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace qs::crypto
