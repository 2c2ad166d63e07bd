/*
 * Wraps one BCrypt algorithm provider and one hash object. The constructor opens both and reads
 * the digest length, update feeds data in ULONG-sized pieces, finish writes the digest, and close
 * releases the hash before its provider.
 */
#include "platform/crypto/bcrypt_hash_win.hpp"

#include <limits>
#include <stdexcept>

namespace qs::crypto {
namespace {

constexpr ULONG kMaxPiece = std::numeric_limits<ULONG>::max();

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

BcryptHash::BcryptHash(LPCWSTR algorithm) {
  ULONG got = 0;
  // The three calls run in order and stop at the first failure. close then releases whatever was
  // opened, because the destructor never runs after the constructor throws.
  if (!succeeded(::BCryptOpenAlgorithmProvider(&algorithm_, algorithm, nullptr, 0)) ||
      !succeeded(::BCryptGetProperty(algorithm_, BCRYPT_HASH_LENGTH,
                                     reinterpret_cast<PUCHAR>(&digest_size_), sizeof digest_size_,
                                     &got, 0)) ||
      !succeeded(::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) {
    close();
    throw std::runtime_error("digest unavailable");
  }
}

BcryptHash::~BcryptHash() { close(); }

void BcryptHash::close() {
  if (hash_) ::BCryptDestroyHash(hash_);
  if (algorithm_) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
  hash_ = nullptr;
  algorithm_ = nullptr;
}

void BcryptHash::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  // BCryptHashData takes at most 4 GiB at a time.
  while (size > 0) {
    // Sizes above the ULONG maximum are split over several calls of at most kMaxPiece bytes each.
    const ULONG piece = size > kMaxPiece ? kMaxPiece : static_cast<ULONG>(size);
    ::BCryptHashData(hash_, bytes, piece, 0);
    bytes += piece;
    size -= piece;
  }
}

std::vector<unsigned char> BcryptHash::finish() {
  std::vector<unsigned char> digest(digest_size_);
  if (!succeeded(::BCryptFinishHash(hash_, digest.data(), digest_size_, 0)))
    throw std::runtime_error("digest failed");
  return digest;
}

}  // namespace qs::crypto
