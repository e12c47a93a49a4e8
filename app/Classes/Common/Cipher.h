// The sealed body: every request to and reply from the operator's server is one line of Base64 over
// AES-128-CBC (key = MD5 of a key text, zero IV, PKCS#7) of the text's MD5 hex digest followed by the text.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace Townpass {

class Cipher {
public:
    explicit Cipher(std::string key) : cipherKey_(std::move(key)) {}
    static Cipher initWithKey(std::string key) { return Cipher(std::move(key)); }

    std::string cipherKey() const;
    void setCipherKey(std::string key);

    std::optional<pf::Bytes> encrypt(const pf::Bytes& data) const { return transform(0, data); }
    std::optional<pf::Bytes> decrypt(const pf::Bytes& data) const { return transform(1, data); }
    // operation 0 enciphers, 1 deciphers; anything else gives no result.
    std::optional<pf::Bytes> transform(std::uint32_t operation, const pf::Bytes& data) const;
    std::optional<pf::Bytes> transform(std::uint32_t operation, const void* data, std::size_t size) const;

    // The 16 raw bytes of the MD5 of the text's UTF-8 bytes.
    static pf::Bytes md5(std::string_view text);

private:
    mutable std::mutex mutex_;
    std::string cipherKey_;
};

// The 32-character lower-case hex MD5 of a text's UTF-8 bytes (up to the first zero byte).
std::string MD5Digest(std::string_view text);

// Hexadecimal text to bytes: trims non-hex characters at both ends; none for an odd or empty remainder.
std::optional<pf::Bytes> hexValue(std::string_view text);
std::optional<pf::Bytes> _scanHexString(std::string_view text);


// Seals a text; a missing key means the default body key. None when enciphering fails.
std::optional<std::string> encryptForString(std::string_view text, std::optional<std::string> key = std::nullopt);
// Opens a sealed text (characters outside the Base64 alphabet are skipped); none on any failure, when the
// opened text is shorter than the 32-character digest, or when the digest or the text after it is not whole UTF-8.
// The digest itself is not compared.
std::optional<std::string> decryptForString(std::string_view text, std::optional<std::string> key = std::nullopt);

}  // namespace Townpass
