// The SHA-256 digest of a whole byte string.
#pragma once

#include <array>
#include <string_view>

namespace qs::crypto {

inline constexpr std::size_t kSha256Bytes = 32;

std::array<unsigned char, kSha256Bytes> sha256(std::string_view bytes);

}  // namespace qs::crypto
