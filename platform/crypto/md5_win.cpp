/*
 * Implements Md5 on a BcryptHash built with the MD5 algorithm, so the constructor throws when the
 * system offers no MD5; hex_digest ends the hash.
 */
#include "platform/crypto/bcrypt_hash_win.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/crypto/md5.hpp"

namespace qs::crypto {

struct Md5::Impl {
  BcryptHash hash{BCRYPT_MD5_ALGORITHM};
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {}

Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) { impl_->hash.update(data, size); }

std::string Md5::hex_digest() { return to_hex(impl_->hash.finish()); }

}  // namespace qs::crypto
