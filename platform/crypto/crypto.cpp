/*
 * Hashes, checksums, encodes, enciphers and signs byte buffers, mostly through OpenSSL's EVP
 * interface. The only state kept between calls is the set of algorithm handles, each looked up on
 * first use and then shared; contexts, keys and BIOs live for one call. AES goes through one
 * helper for both directions, and the RSA functions load their key from PEM text each time they
 * run. Failure shows in the return value: empty bytes, `nullopt`, false, or an error carrying
 * OpenSSL's reason.
 */
#include "platform/crypto/crypto.h"

#include "platform/crypto/fetched.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace pf::crypto {

namespace detail {

namespace {
// An explicit fetch looks the algorithm up among the providers once, sparing the lookup OpenSSL
// otherwise repeats at each use of a built-in handle. A null fetch falls back to that built-in
// handle.
const EVP_MD* fetchedMd(const char* name, const EVP_MD* fallback) {
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    return md ? md : fallback;
}
}  // namespace

// The function-local static makes the first call do the fetch, and C++ guards that initialisation
// across threads. The handle is never freed, since callers may use it until the process ends.
const EVP_MD* md5Algorithm() {
    static const EVP_MD* const md = fetchedMd("MD5", EVP_md5());
    return md;
}
const EVP_MD* sha1Algorithm() {
    static const EVP_MD* const md = fetchedMd("SHA1", EVP_sha1());
    return md;
}
const EVP_MD* sha256Algorithm() {
    static const EVP_MD* const md = fetchedMd("SHA256", EVP_sha256());
    return md;
}
// Same scheme as the digests, with the fallback inside the lambda because the cipher types differ
// from the digest types.
const EVP_CIPHER* aes128CbcAlgorithm() {
    static const EVP_CIPHER* const cipher = [] {
        const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
        return c ? c : EVP_aes_128_cbc();
    }();
    return cipher;
}

}  // namespace detail

namespace {

using detail::aes128CbcAlgorithm;
using detail::md5Algorithm;
using detail::sha1Algorithm;
using detail::sha256Algorithm;

// The one-shot functions below make their contexts per call and never share them.
Bytes digest(const EVP_MD* md, const void* data, std::size_t size) {
    // Sized from the algorithm, so 16 bytes for MD5, 20 for SHA-1 and 32 for SHA-256. No digest is
    // ever empty, even for empty input, so an empty result can only mean failure.
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    out.resize(length);
    return out;
}

// These deleters let `unique_ptr` release OpenSSL objects on every early return and when a chain
// of `&&` stops halfway.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
// Frees the BIO only; the text under a memory BIO belongs to the caller.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// AES-128 in CBC mode with OpenSSL's default PKCS#7 padding. Encrypting 20 bytes gives 32: the
// update writes one full block and the final call writes the remaining 4 bytes with 12 of padding.
// Decrypting those 32 gives 20 again, the final call checking and stripping the padding.
std::optional<Bytes> aesCbc(bool encrypt, const Bytes& key, const Bytes& iv, const void* data, std::size_t size) {
    // OpenSSL takes key and IV as bare pointers and reads 16 bytes from each, so a shorter buffer
    // would be read past its end.
    if (key.size() != 16 || iv.size() != 16) return std::nullopt;
    // Lengths go to OpenSSL as `int`, and the output can be up to 16 bytes longer than the input;
    // the margin keeps both within range.
    if (size > static_cast<std::size_t>(INT_MAX) - 32) return std::nullopt;
    // Padding is added even to empty or block-aligned input, so ciphertext is at least one block
    // and always whole blocks.
    if (!encrypt && (size == 0 || size % 16 != 0)) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const EVP_CIPHER* cipher = aes128CbcAlgorithm();
    // One spare block holds the padding, which takes a full 16 bytes when the input is already
    // aligned: 16 bytes in, 32 out.
    Bytes out(size + 16);
    int written = 0;
    int last = 0;
    const int ok = encrypt
                       ? EVP_EncryptInit_ex2(ctx.get(), cipher, key.data(), iv.data(), nullptr) == 1 &&
                             EVP_EncryptUpdate(ctx.get(), out.data(), &written,
                                               static_cast<const unsigned char*>(data), static_cast<int>(size)) == 1 &&
                             EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) == 1
                       : EVP_DecryptInit_ex2(ctx.get(), cipher, key.data(), iv.data(), nullptr) == 1 &&
                             EVP_DecryptUpdate(ctx.get(), out.data(), &written,
                                               static_cast<const unsigned char*>(data), static_cast<int>(size)) == 1 &&
                             EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) == 1;
    // When decrypting, this is also where bad padding ends up. Padding that passes does not prove
    // the key was right, as a wrong key can produce valid padding by chance.
    if (!ok) {
        ERR_clear_error();
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

// The BIO reads the caller's text in place without copying it, so `pem` must outlive the returned
// BIO.
std::unique_ptr<BIO, BioFree> memoryBio(std::string_view pem) {
    if (pem.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

// Never prompts: an enciphered key without its passphrase simply fails to load.
int noPassphrase(char*, int, int, void*) { return -1; }

// Any value other than `Sha256` selects SHA-1.
const EVP_MD* rsaDigest(RsaDigest digest) {
    return digest == RsaDigest::Sha256 ? sha256Algorithm() : sha1Algorithm();
}

// Appends the oldest queued OpenSSL error, usually the nearest to the cause, then empties the
// thread's queue so that a later failure does not report this one's leftovers. With nothing
// queued, `what` stands alone.
Error cryptoError(std::string what) {
    unsigned long code = ERR_get_error();
    if (code != 0) {
        std::array<char, 256> text{};
        ERR_error_string_n(code, text.data(), text.size());
        what += ": ";
        what += text.data();
    }
    ERR_clear_error();
    return makeError(std::move(what), -1);
}

}  // namespace

Bytes md5(const void* data, std::size_t size) { return digest(md5Algorithm(), data, size); }
Bytes md5(std::string_view text) { return md5(text.data(), text.size()); }
Bytes sha1(const void* data, std::size_t size) { return digest(sha1Algorithm(), data, size); }
Bytes sha1(std::string_view text) { return sha1(text.data(), text.size()); }
Bytes sha256(std::string_view text) { return digest(sha256Algorithm(), text.data(), text.size()); }

// Lengths outside 1 to 1024, or fewer than one iteration, give empty bytes just as an OpenSSL
// failure does, so callers must check for an empty result before using it as a key.
Bytes pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, std::size_t length) {
    if (iterations < 1 || length == 0 || length > 1024 || password.size() > static_cast<std::size_t>(INT_MAX) ||
        salt.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, sha256Algorithm(), static_cast<int>(length), out.data()) != 1) {
        ERR_clear_error();
        return {};
    }
    return out;
}

// The time taken does not depend on where the bytes differ, though unequal lengths return at once.
// The `empty` test keeps possibly null pointers of empty views away from the comparison.
bool equalInConstantTime(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

// CRC-16 with polynomial 0x1021, start value 0, high bit first and no final inversion. The single
// byte 0x01 enters as 0x0100, reaches 0x8000 after seven shifts, and the eighth shifts that bit
// out and leaves 0x1021. Empty input gives 0, and leading zero bytes do not change the result.
std::uint16_t crc16(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Two lowercase digits per byte, high nibble first: 0xAF becomes "af".
std::string hex(const void* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out(size * 2, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 0x0f];
    }
    return out;
}

std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

std::optional<Bytes> aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const void* data, std::size_t size) {
    return aesCbc(true, key, iv, data, size);
}

std::optional<Bytes> aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const void* data, std::size_t size) {
    return aesCbc(false, key, iv, data, size);
}

std::string base64Encode(const void* data, std::size_t size) {
    // Four characters for every started group of three bytes: 4 bytes need 8 characters. A chunk
    // divisible by three keeps '=' out of the middle of the text.
    std::string out(4 * ((size + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length: encode in whole groups of three bytes.
    constexpr std::size_t chunk = 3 * (1u << 20);
    const auto* in = static_cast<const unsigned char*>(data);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(chunk, size - done);
        // Writes a NUL after the text: inside the string, or on its terminator.
        const int written = EVP_EncodeBlock(dst, in + done, static_cast<int>(n));
        // The count returned leaves out the NUL, so the next chunk overwrites it.
        dst += written;
        done += n;
    }
    return out;
}

// Tries the text as it stands first, then a copy stripped of foreign characters. Line breaks and
// other characters outside the alphabet are thus ignored, and text with nothing usable in it
// decodes to empty bytes rather than `nullopt`.
std::optional<Bytes> base64Decode(std::string_view text) {
    static constexpr auto table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        // Any value from 0 up marks a character to keep; '=' needs one too, so that the padding
        // survives the filter.
        t['='] = 64;
        return t;
    }();

    // The usual text is one clean line: OpenSSL decodes it as it is.
    auto padded = [](std::string_view t) {
        // Counts as far as three so that the caller can tell too much padding from the permitted
        // two.
        std::size_t p = 0;
        while (p < t.size() && p < 3 && t[t.size() - 1 - p] == '=') ++p;
        return p;
    };
    if (!text.empty() && text.size() % 4 == 0) {
        const std::size_t padding = padded(text);
        if (padding <= 2 && text.find('=') >= text.size() - padding) {
            Bytes out(text.size() / 4 * 3);
            const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                static_cast<int>(text.size()));
            // OpenSSL trims whitespace at the ends by itself, which makes the count fall short of
            // `out`; such text goes to the filter below instead.
            if (written >= 0 && static_cast<std::size_t>(written) == out.size()) {
                // OpenSSL counts each '=' as a decoded zero byte. "QUI=" decodes to 3 bytes, and
                // dropping one leaves the two bytes "AB".
                out.resize(out.size() - padding);
                return out;
            }
        }
    }
    // Otherwise keep only the alphabet and '=', then decode whole blocks.
    std::string kept(text.size(), '\0');
    std::size_t n = 0;
    for (char c : text) {
        kept[n] = c;
        // The character is always stored, but the position advances only for one worth keeping, so
        // the next overwrites a rejected one. `n` never passes the read position.
        n += table[static_cast<unsigned char>(c)] >= 0;
    }
    kept.resize(n);
    if (n % 4 != 0) return std::nullopt;
    // Padding may only close the last group: at most two '=', and nothing after them.
    std::size_t padding = 0;
    while (padding < n && kept[n - 1 - padding] == '=') ++padding;
    if (padding > 2) return std::nullopt;
    // Rejects '=' before the closing run: in "QQ==QUI=" the first is at 2, below 8 - 1 = 7.
    if (kept.find('=') < n - padding) return std::nullopt;
    Bytes out(n / 4 * 3);
    if (n == 0) return out;
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(kept.data()),
                                        static_cast<int>(n));
    if (written < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

// Signs with PKCS#1 v1.5 padding. With `checkKey` set, a signature that does not verify against
// the same key is withheld and an error returned.
pf::Result<Bytes> rsaSign(std::string_view privateKeyPem, std::string_view message, RsaDigest digest,
                          bool checkKey) {
    auto bio = memoryBio(privateKeyPem);
    if (!bio) return cryptoError("the private key text cannot be read");
    // Reads both PKCS#1 ("RSA PRIVATE KEY") and PKCS#8 ("PRIVATE KEY") PEM.
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    if (!key) return cryptoError("no private key in the PEM text");
    if (!EVP_PKEY_is_a(key.get(), "RSA")) return cryptoError("the private key is not an RSA key");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
    std::size_t length = 0;
    const auto* msg = reinterpret_cast<const unsigned char*>(message.data());
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, rsaDigest(digest), nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, msg, message.size()) != 1)
        return cryptoError("signing could not start");
    // The call with a null buffer only asked for the largest possible size; the next one signs and
    // sets `length` to the real size.
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, msg, message.size()) != 1)
        return cryptoError("signing failed");
    signature.resize(length);
    if (checkKey) {
        // The parts of the key fit one another when what it signs verifies with its own public half: one public
        // operation, where checking the parts one by one (the primes tested) takes tens of milliseconds.
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> verify(EVP_MD_CTX_new());
        EVP_PKEY_CTX* vctx = nullptr;  // owned by verify
        if (!verify || EVP_DigestVerifyInit(verify.get(), &vctx, rsaDigest(digest), nullptr, key.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(vctx, RSA_PKCS1_PADDING) <= 0 ||
            EVP_DigestVerify(verify.get(), signature.data(), signature.size(), msg, message.size()) != 1)
            return cryptoError("the private key fails its check");
    }
    return signature;
}

// Expects a PEM public key in SubjectPublicKeyInfo form. An unreadable key, a key of another type
// and a wrong signature all give false, without distinction.
bool rsaVerify(std::string_view publicKeyPem, std::string_view message, const Bytes& signature, RsaDigest digest) {
    auto bio = memoryBio(publicKeyPem);
    if (!bio) return false;
    KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr));
    // No context is made without a key, so the `ctx` test that opens the chain below also guards
    // each use of `key`.
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(key ? EVP_MD_CTX_new() : nullptr);
    EVP_PKEY_CTX* pctx = nullptr;
    const bool ok = ctx && EVP_PKEY_is_a(key.get(), "RSA") &&
                    EVP_DigestVerifyInit(ctx.get(), &pctx, rsaDigest(digest), nullptr, key.get()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    ERR_clear_error();
    return ok;
}

void cleanse(std::string& text) {
    // Wiping must come before `clear`, which sets the size to 0 without erasing the characters.
    // `OPENSSL_cleanse` is used because the compiler may drop a plain `memset` whose result is
    // never read. Copies of the text made elsewhere are not touched.
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace pf::crypto
