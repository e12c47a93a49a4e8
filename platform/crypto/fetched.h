// The algorithms this library uses, fetched from OpenSSL's default provider once per process (falling back to
// the built-in ones). A fetched algorithm is immutable and may be used from any thread. Internal to
// platform/crypto.
#pragma once

#include <openssl/types.h>

namespace pf::crypto::detail {

const EVP_MD* md5Algorithm();
const EVP_MD* sha1Algorithm();
const EVP_MD* sha256Algorithm();
const EVP_CIPHER* aes128CbcAlgorithm();

}  // namespace pf::crypto::detail
