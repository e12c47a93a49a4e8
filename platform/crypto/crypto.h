// Digests, PBKDF2, AES-128-CBC, Base64 and RSA signing on OpenSSL's EVP interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf::crypto {

// Raw digests (16 and 20 bytes).
Bytes md5(const void* data, std::size_t size);
Bytes md5(std::string_view text);
Bytes sha1(const void* data, std::size_t size);
Bytes sha1(std::string_view text);
Bytes sha256(std::string_view text);

// PBKDF2-HMAC-SHA256 of `password` with `salt` over `iterations` rounds: `length` bytes, for keeping a password as a
// slow salted hash. Empty when the iterations are not positive or the length is 0 or above 1024.
Bytes pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, std::size_t length = 32);

// Whether `a` and `b` hold the same bytes, in a time that depends on their lengths only: for comparing a secret's
// hash with the one kept.
bool equalInConstantTime(std::string_view a, std::string_view b);

// CRC-16 with the polynomial 0x1021, initial value 0, no reflection (the XMODEM form): a firmware image's check
// value ("123456789" gives 0x31C3).
std::uint16_t crc16(const void* data, std::size_t size);

// Lower-case hexadecimal text of bytes, two digits per byte.
std::string hex(const Bytes& bytes);
std::string hex(const void* data, std::size_t size);

// AES-128-CBC with PKCS#7 padding. `key` and `iv` are 16 bytes each.
// Deciphering fails (no value) on a bad length or a bad padding.
std::optional<Bytes> aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const void* data, std::size_t size);
std::optional<Bytes> aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const void* data, std::size_t size);

// Standard alphabet with padding, one line.
std::string base64Encode(const void* data, std::size_t size);
inline std::string base64Encode(const Bytes& b) { return base64Encode(b.data(), b.size()); }
inline std::string base64Encode(std::string_view s) { return base64Encode(s.data(), s.size()); }
// Skips every character outside the alphabet; no value when what remains is not valid Base64.
std::optional<Bytes> base64Decode(std::string_view text);

enum class RsaDigest { Sha1, Sha256 };
// PKCS#1 v1.5 signature with a private key given as PEM text (PKCS#1 or PKCS#8), read in memory only. With
// `checkKey`, a key whose parts do not fit one another is refused: its signature must verify with its public half.
pf::Result<Bytes> rsaSign(std::string_view privateKeyPem, std::string_view message, RsaDigest digest,
                          bool checkKey = false);
// Verification with a PEM public key (used by tests and the sandbox).
bool rsaVerify(std::string_view publicKeyPem, std::string_view message, const Bytes& signature, RsaDigest digest);

// Overwrites the text's characters with zeros (in a way the compiler keeps), then empties it: for key material
// once it has been used.
void cleanse(std::string& text);

}  // namespace pf::crypto
