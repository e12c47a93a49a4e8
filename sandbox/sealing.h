// The sealed body, as the operator's server makes and checks it.
//
// seal(text) = Base64( AES-128-CBC( key = MD5(keyText), IV = 16 zero bytes, PKCS#7 )
//                      ( md5hex(text) + text ) )
// The server checks what it opens: the first 32 characters must be the
// lower-case hex MD5 of the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// Lower-case hexadecimal MD5 of the bytes of `text` (32 characters).
std::string md5Hex(std::string_view text);

// Base64 of the AES-128-CBC cipher text of `bytes`, with no digest in front.
// Tests use it to make replies that open to something short or malformed.
std::string encipher(std::string_view bytes, std::string_view keyText);
// The reverse of encipher(): no value when the Base64 or the padding is bad.
// Characters outside the Base64 alphabet are skipped.
std::optional<std::string> decipher(std::string_view base64, std::string_view keyText);

// encipher(md5Hex(text) + text).
std::string seal(std::string_view text, std::string_view keyText);
// The text after the digest, only when the digest matches it.
std::optional<std::string> open(std::string_view sealed, std::string_view keyText);

}  // namespace sandbox
