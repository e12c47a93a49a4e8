#include "app/Classes/Common/Cipher.h"

#include <cstring>

#include "app/Classes/Common/AppSettings.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/utf8.h"

namespace Townpass {

namespace {
const pf::Bytes kZeroIV(16, 0);

std::string defaultKeyOr(std::optional<std::string> key) {
    return key ? std::move(*key) : AppSettings::shared()->bodyKey;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
}  // namespace

std::string Cipher::cipherKey() const {
    std::lock_guard lock(mutex_);
    return cipherKey_;
}

void Cipher::setCipherKey(std::string key) {
    std::lock_guard lock(mutex_);
    cipherKey_ = std::move(key);
}

pf::Bytes Cipher::md5(std::string_view text) { return pf::crypto::md5(text); }

std::optional<pf::Bytes> Cipher::transform(std::uint32_t operation, const pf::Bytes& data) const {
    return transform(operation, data.data(), data.size());
}

std::optional<pf::Bytes> Cipher::transform(std::uint32_t operation, const void* data, std::size_t size) const {
    const pf::Bytes key = md5(cipherKey());
    if (operation == 0) return pf::crypto::aes128CbcEncrypt(key, kZeroIV, data, size);
    if (operation == 1) return pf::crypto::aes128CbcDecrypt(key, kZeroIV, data, size);
    return std::nullopt;
}

std::string MD5Digest(std::string_view text) {
    // The digest covers the text up to its first zero byte, as a C string would.
    auto zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    return pf::crypto::hex(pf::crypto::md5(text));
}

std::optional<pf::Bytes> _scanHexString(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && !isHexDigit(text[b])) ++b;
    while (e > b && !isHexDigit(text[e - 1])) --e;
    text = text.substr(b, e - b);
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    pf::Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // A pair that is not two hex digits reads as far as its digits go (a non-digit counts as 0).
        int hi = isHexDigit(text[i]) ? hexNibble(text[i]) : 0;
        int lo = isHexDigit(text[i + 1]) ? hexNibble(text[i + 1]) : 0;
        out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    return out;
}

std::optional<pf::Bytes> hexValue(std::string_view text) { return _scanHexString(text); }


std::optional<std::string> encryptForString(std::string_view text, std::optional<std::string> key) {
    Cipher cipher(defaultKeyOr(std::move(key)));
    std::string joined;
    joined.reserve(32 + text.size());
    joined += MD5Digest(text);
    joined += text;
    auto sealed = cipher.transform(0, joined.data(), joined.size());
    if (!sealed) return std::nullopt;
    return pf::crypto::base64Encode(*sealed);
}

std::optional<std::string> decryptForString(std::string_view text, std::optional<std::string> key) {
    auto bytes = pf::crypto::base64Decode(text);
    if (!bytes) return std::nullopt;
    Cipher cipher(defaultKeyOr(std::move(key)));
    auto plain = cipher.decrypt(*bytes);
    if (!plain || plain->size() < 32) return std::nullopt;
    std::string_view all(reinterpret_cast<const char*>(plain->data()), plain->size());
    if (!pf::text::isValidUTF8(all)) return std::nullopt;
    // The first 32 characters are the ASCII digest, so dropping them never cuts a character.
    return std::string(all.substr(32));
}

}  // namespace Townpass
