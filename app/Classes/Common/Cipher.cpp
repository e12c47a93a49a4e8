#include "app/Classes/Common/Cipher.h"

#include <cstring>

#include "app/Classes/Common/AppSettings.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/sealing.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/utf8.h"

namespace Townpass {

namespace {
const pf::Bytes kZeroIV(16, 0);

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


namespace {
// The key text given, else the default body key of the settings in force (kept alive while it is used).
struct KeyText {
    explicit KeyText(const std::optional<std::string>& key) : settings(key ? nullptr : pf::env().getShared<AppSettings>()) {
        text = key ? std::string_view(*key) : std::string_view(settings->bodyKey);
    }
    std::shared_ptr<const AppSettings> settings;
    std::string_view text;
};
}  // namespace

std::optional<std::string> encryptForString(std::string_view text, std::optional<std::string> key) {
    // The digest covers the text up to its first zero byte, as a C string would (MD5Digest).
    return pf::crypto::seal(text, KeyText(key).text, text.find('\0'));
}

std::optional<std::string> decryptForString(std::string_view text, std::optional<std::string> key) {
    auto opened = pf::crypto::open(text, KeyText(key).text);
    if (!opened) return std::nullopt;
    // Each part whole UTF-8 by itself: the digest of a real reply is ASCII, and a character cut by the digest's
    // end would leave the text beginning inside a character.
    if (!pf::text::isValidUTF8(opened->digestText()) || !pf::text::isValidUTF8(opened->text)) return std::nullopt;
    return std::move(opened->text);
}

}  // namespace Townpass
