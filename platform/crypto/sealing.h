// The sealed body the operator's servers and the application exchange: one line of Base64 (standard alphabet,
// padded) over AES-128-CBC (key = the MD5 of a key text, an IV of 16 zero bytes, PKCS#7 padding) of the text's
// lower-case hexadecimal MD5 digest (32 characters) followed by the text.
//
// Every call may come from any thread. What does not change between calls is kept per thread: the key text's
// digest, the fetched algorithms, one cipher context for each direction and a digest context. A call carries
// nothing else over to the next: each starts from the zero IV.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pf::crypto {

constexpr std::size_t kSealDigestLength = 32;

// The sealed form of `text` under `keyText`. The digest covers the first `digested` bytes of the text (all of it
// by default). None only when the library fails.
std::optional<std::string> seal(std::string_view text, std::string_view keyText,
                                std::size_t digested = std::string_view::npos);

// A sealed text opened: the digest as it was sent (not checked) and the text after it.
struct Opened {
    std::array<char, kSealDigestLength> digest{};
    std::string text;

    std::string_view digestText() const { return {digest.data(), digest.size()}; }
};

// Opens a sealed text. None when the Base64 or the padding is bad, or when the deciphered bytes are fewer than
// the digest's 32. Characters outside the Base64 alphabet are skipped.
std::optional<Opened> open(std::string_view sealed, std::string_view keyText);

// The cipher alone, with no digest in front: Base64 of AES-128-CBC of `bytes`, and its reverse (all the
// deciphered bytes; none on bad Base64 or padding). Tests use them to make texts that open to something short
// or malformed.
std::optional<std::string> encipher(std::string_view bytes, std::string_view keyText);
std::optional<std::string> decipher(std::string_view base64, std::string_view keyText);

// The lower-case hexadecimal MD5 of `bytes` (32 characters), through this thread's digest context.
std::string md5Hex(std::string_view bytes);

}  // namespace pf::crypto
