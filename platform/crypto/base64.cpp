/*
 * Packs each group of up to three bytes into a 24-bit value and writes four six-bit alphabet
 * characters, with '=' in place of those a short last group lacks.
 */
#include "platform/crypto/base64.hpp"

#include <cstdint>

namespace qs::crypto {

std::string to_base64(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t n = bytes.size() - at < 3 ? bytes.size() - at : 3;
    std::uint32_t group = std::uint32_t{bytes[at]} << 16;
    if (n > 1) group |= std::uint32_t{bytes[at + 1]} << 8;
    if (n > 2) group |= bytes[at + 2];
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    // One byte 0x4D gives group 0x4D0000, which yields indices 19 and 16, then two '='.
    out += n > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += n > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return out;
}

}  // namespace qs::crypto
