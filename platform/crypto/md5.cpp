/*
 * Implements Md5 on OpenSSL's EVP digest interface. The constructor creates and initialises the
 * context, update feeds it, and hex_digest finalises it into hex text; Impl frees the context.
 */
#include "platform/crypto/md5.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/crypto/hex.hpp"

namespace qs::crypto {

struct Md5::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest unavailable");
  }
}

Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) { EVP_DigestUpdate(impl_->ctx, data, size); }

std::string Md5::hex_digest() {
  // EVP_MAX_MD_SIZE fits any EVP digest, and len receives the actual size, 16 for MD5.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest, &len);
  return to_hex(std::span<const unsigned char>(digest, len));
}

}  // namespace qs::crypto
