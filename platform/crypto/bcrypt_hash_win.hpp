// A hash object of the system's cryptography (BCrypt), fed in pieces; used by the Windows halves
// of the digests.
#pragma once

#include <windows.h>
// windows.h first: bcrypt.h builds on its types.
#include <bcrypt.h>

#include <cstddef>
#include <vector>

namespace qs::crypto {

class BcryptHash {
 public:
  // `algorithm` is one of BCrypt's names (BCRYPT_MD5_ALGORITHM, BCRYPT_SHA256_ALGORITHM); throws
  // std::runtime_error when the system offers no such hash.
  explicit BcryptHash(LPCWSTR algorithm);
  ~BcryptHash();
  BcryptHash(const BcryptHash&) = delete;
  BcryptHash& operator=(const BcryptHash&) = delete;

  void update(const void* data, std::size_t size);
  // The digest; ends the hash. Throws std::runtime_error when the system fails it.
  std::vector<unsigned char> finish();

 private:
  void close();

  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  ULONG digest_size_ = 0;
};

}  // namespace qs::crypto
