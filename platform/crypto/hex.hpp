// Bytes in lower-case hexadecimal, two characters a byte, the high nibble first.
#pragma once

#include <span>
#include <string>

namespace qs::crypto {

std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace qs::crypto
