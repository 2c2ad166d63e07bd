/*
 * Computes an MD5 digest through the Windows CNG provider. The constructor opens the algorithm and
 * a hash object held in Impl, update feeds the data in pieces, and hex_digest finishes the hash
 * and writes it as 32 lower-case hexadecimal characters.
 */
#include <windows.h>
// windows.h first: bcrypt.h builds on its types.
#include <bcrypt.h>

#include <limits>
#include <stdexcept>

#include "platform/win/md5.hpp"

namespace qs::win {
namespace {

constexpr ULONG kMd5Size = 16;
constexpr ULONG kMaxPiece = std::numeric_limits<ULONG>::max();

// NTSTATUS values at or above zero are success or informational codes; negative values are errors.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Md5::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash is destroyed before the provider it was created from is closed; a handle left null by
  // a failed open is skipped.
  ~Impl() {
    if (hash) ::BCryptDestroyHash(hash);
    if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  if (!succeeded(
          ::BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ||
      !succeeded(::BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0))) {
    // impl_ is already built, so its destructor releases whatever the failed constructor opened.
    throw std::runtime_error("MD5 digest unavailable");
  }
}

Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  // BCryptHashData takes at most 4 GiB at a time.
  while (size > 0) {
    // 5 GiB of data is hashed as one piece of 4 GiB less one byte, then a piece of 1 GiB and one
    // byte.
    const ULONG piece = size > kMaxPiece ? kMaxPiece : static_cast<ULONG>(size);
    ::BCryptHashData(impl_->hash, bytes, piece, 0);
    bytes += piece;
    size -= piece;
  }
}

std::string Md5::hex_digest() {
  UCHAR digest[kMd5Size];
  if (!succeeded(::BCryptFinishHash(impl_->hash, digest, kMd5Size, 0)))
    throw std::runtime_error("MD5 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kMd5Size * 2);
  for (UCHAR b : digest) {
    // High nibble first: the byte 0x3A gives "3a".
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

}  // namespace qs::win
