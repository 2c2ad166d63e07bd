// Bytes from the system's cryptographic random generator.
#pragma once

#include <span>

namespace qs::crypto {

// Fills `out`; false when the generator failed (then `out` holds nothing to rely on).
[[nodiscard]] bool random_bytes(std::span<unsigned char> out);

}  // namespace qs::crypto
