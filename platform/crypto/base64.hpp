// Bytes in standard Base64 (RFC 4648, section 4): the alphabet with "+" and "/", padded with "=".
#pragma once

#include <span>
#include <string>

namespace qs::crypto {

std::string to_base64(std::span<const unsigned char> bytes);

}  // namespace qs::crypto
