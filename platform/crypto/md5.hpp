// The MD5 digest (RFC 1321), fed in pieces, with its lower-case hexadecimal form.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qs::crypto {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, std::size_t size);
  // 32 lower-case hexadecimal characters, high nibble first; ends the digest.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qs::crypto
