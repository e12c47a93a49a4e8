/*
 * Passes text and keys on to the platform's crypto functions and, on opening a sealed body, adds
 * the check of its digest.
 */
#include "sandbox/sealing.h"

#include "platform/crypto/sealing.h"

namespace sandbox {

std::string md5Hex(std::string_view text) { return pf::crypto::md5Hex(text); }

std::string encipher(std::string_view bytes, std::string_view keyText) {
    // Enciphering only fails when the library itself does.
    return pf::crypto::encipher(bytes, keyText).value_or(std::string());
}

std::optional<std::string> decipher(std::string_view base64, std::string_view keyText) {
    return pf::crypto::decipher(base64, keyText);
}

std::string seal(std::string_view text, std::string_view keyText) {
    return pf::crypto::seal(text, keyText).value_or(std::string());
}

std::optional<std::string> open(std::string_view sealed, std::string_view keyText) {
    auto opened = pf::crypto::open(sealed, keyText);
    // The digest carried in front is compared with one computed afresh over the text, so a body
    // that deciphers but disagrees gives no value.
    if (!opened || opened->digestText() != md5Hex(opened->text)) return std::nullopt;
    return std::move(opened->text);
}

}  // namespace sandbox
