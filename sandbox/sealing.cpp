#include "sandbox/sealing.h"

#include "platform/crypto/crypto.h"

namespace sandbox {
namespace {

pf::Bytes cipherKey(std::string_view keyText) { return pf::crypto::md5(keyText); }

const pf::Bytes& zeroIv() {
    static const pf::Bytes iv(16, 0);
    return iv;
}

constexpr std::size_t kDigestLength = 32;

}  // namespace

std::string md5Hex(std::string_view text) { return pf::crypto::hex(pf::crypto::md5(text)); }

std::string encipher(std::string_view bytes, std::string_view keyText) {
    auto cipher = pf::crypto::aes128CbcEncrypt(cipherKey(keyText), zeroIv(), bytes.data(), bytes.size());
    // Enciphering with a 16-byte key and IV only fails when the library itself does.
    if (!cipher) return {};
    return pf::crypto::base64Encode(*cipher);
}

std::optional<std::string> decipher(std::string_view base64, std::string_view keyText) {
    auto cipher = pf::crypto::base64Decode(base64);
    if (!cipher || cipher->empty()) return std::nullopt;
    auto plain = pf::crypto::aes128CbcDecrypt(cipherKey(keyText), zeroIv(), cipher->data(), cipher->size());
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

std::string seal(std::string_view text, std::string_view keyText) {
    std::string joined = md5Hex(text);
    joined.append(text);
    return encipher(joined, keyText);
}

std::optional<std::string> open(std::string_view sealed, std::string_view keyText) {
    auto plain = decipher(sealed, keyText);
    if (!plain || plain->size() < kDigestLength) return std::nullopt;
    std::string rest = plain->substr(kDigestLength);
    if (plain->compare(0, kDigestLength, md5Hex(rest)) != 0) return std::nullopt;
    return rest;
}

}  // namespace sandbox
