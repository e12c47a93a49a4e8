#include "platform/crypto/sealing.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/crypto/crypto.h"
#include "platform/crypto/fetched.h"

namespace pf::crypto {

namespace {

// Work goes through buffers of this many bytes on the stack: a multiple of 3 (Base64 groups) and of 16 (cipher
// blocks), so that the cipher text and its Base64 text are made piece by piece without a buffer of their size.
constexpr std::size_t kChunk = 3 * 16 * 64;          // 3072 bytes of cipher text
constexpr std::size_t kChunkText = kChunk / 3 * 4;   // 4096 characters of Base64
constexpr std::size_t kBlock = 16;
const unsigned char kZeroIV[kBlock] = {};

// This thread's contexts and the key they were last set up with. Only a scratch: every operation starts again
// from the zero IV, so nothing of one call reaches the next.
struct ThreadContexts {
    std::string keyText;
    unsigned char key[kBlock] = {};
    bool haveKey = false;
    EVP_CIPHER_CTX* encrypt = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* decrypt = EVP_CIPHER_CTX_new();
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    bool encryptKeyed = false;
    bool decryptKeyed = false;

    ThreadContexts() = default;
    ThreadContexts(const ThreadContexts&) = delete;
    ThreadContexts& operator=(const ThreadContexts&) = delete;
    ~ThreadContexts() {
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        EVP_MD_CTX_free(digest);
    }

    bool md5(const void* data, std::size_t size, unsigned char out[16]) {
        unsigned int length = 0;
        const bool ok = digest && EVP_DigestInit_ex2(digest, detail::md5Algorithm(), nullptr) == 1 &&
                        EVP_DigestUpdate(digest, data, size) == 1 && EVP_DigestFinal_ex(digest, out, &length) == 1 &&
                        length == 16;
        if (!ok) ERR_clear_error();
        return ok;
    }

    // The key's digest is made again only when the key text changes.
    bool useKey(std::string_view text) {
        if (haveKey && text == keyText) return true;
        haveKey = false;
        encryptKeyed = decryptKeyed = false;
        if (!md5(text.data(), text.size(), key)) return false;
        keyText.assign(text);
        haveKey = true;
        return true;
    }

    // A context ready for one operation from the zero IV: the key schedule is kept from the last operation
    // with the same key, only the IV and the padding state start again.
    EVP_CIPHER_CTX* start(bool forEncrypt) {
        EVP_CIPHER_CTX* ctx = forEncrypt ? encrypt : decrypt;
        bool& keyed = forEncrypt ? encryptKeyed : decryptKeyed;
        if (!ctx) return nullptr;
        const EVP_CIPHER* cipher = keyed ? nullptr : detail::aes128CbcAlgorithm();
        const unsigned char* keyBytes = keyed ? nullptr : key;
        const int ok = forEncrypt ? EVP_EncryptInit_ex2(ctx, cipher, keyBytes, kZeroIV, nullptr)
                                  : EVP_DecryptInit_ex2(ctx, cipher, keyBytes, kZeroIV, nullptr);
        keyed = ok == 1;
        if (!keyed) {
            ERR_clear_error();
            return nullptr;
        }
        return ctx;
    }

    // After a failed operation the context is set up whole next time.
    void failed(bool forEncrypt) {
        (forEncrypt ? encryptKeyed : decryptKeyed) = false;
        ERR_clear_error();
    }
};

ThreadContexts& contexts() {
    thread_local ThreadContexts perThread;
    return perThread;
}

void hexInto(const unsigned char* bytes, std::size_t size, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
}

// Base64 text appended to a string, fed with cipher text in pieces of any length.
class Base64Writer {
public:
    explicit Base64Writer(std::string& out) : out_(out) {}

    void put(const unsigned char* data, std::size_t size) {
        while (carried_ > 0 && carried_ < 3 && size > 0) {
            carry_[carried_++] = *data++;
            --size;
        }
        if (carried_ == 3) {
            encode(carry_, 3);
            carried_ = 0;
        }
        const std::size_t whole = size / 3 * 3;
        encode(data, whole);
        for (std::size_t i = whole; i < size; ++i) carry_[carried_++] = data[i];
    }

    void finish() {
        if (carried_ > 0) encode(carry_, carried_);
        carried_ = 0;
    }

private:
    void encode(const unsigned char* data, std::size_t size) {
        // A NUL follows the text EVP_EncodeBlock writes: the buffer has room for it.
        unsigned char text[kChunkText + 1];
        for (std::size_t done = 0; done < size;) {
            const std::size_t n = std::min(kChunk, size - done);
            const int written = EVP_EncodeBlock(text, data + done, static_cast<int>(n));
            out_.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(written));
            done += n;
        }
    }

    std::string& out_;
    unsigned char carry_[3] = {};
    std::size_t carried_ = 0;
};

std::size_t base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
std::size_t paddedLength(std::size_t bytes) { return (bytes / kBlock + 1) * kBlock; }

// Enciphers `prefix` then `text` into Base64 appended to `out`.
bool encipherInto(std::string_view prefix, std::string_view text, std::string_view keyText, std::string& out) {
    if (text.size() > static_cast<std::size_t>(INT_MAX) - kChunk) return false;
    ThreadContexts& t = contexts();
    if (!t.useKey(keyText)) return false;
    EVP_CIPHER_CTX* ctx = t.start(true);
    if (!ctx) return false;
    out.reserve(out.size() + base64Length(paddedLength(prefix.size() + text.size())));
    Base64Writer writer(out);
    unsigned char cipher[kChunk + kBlock];
    int written = 0;
    auto update = [&](std::string_view part) {
        for (std::size_t done = 0; done < part.size();) {
            const std::size_t n = std::min(kChunk, part.size() - done);
            if (EVP_EncryptUpdate(ctx, cipher, &written, reinterpret_cast<const unsigned char*>(part.data() + done),
                                  static_cast<int>(n)) != 1)
                return false;
            writer.put(cipher, static_cast<std::size_t>(written));
            done += n;
        }
        return true;
    };
    if (!update(prefix) || !update(text) || EVP_EncryptFinal_ex(ctx, cipher, &written) != 1) {
        t.failed(true);
        return false;
    }
    writer.put(cipher, static_cast<std::size_t>(written));
    writer.finish();
    return true;
}

// Deciphered bytes handed on: the first `skip` into `head`, the rest appended to `out`.
class PlainWriter {
public:
    PlainWriter(std::string& out, char* head, std::size_t skip) : out_(out), head_(head), skip_(skip) {}

    void put(const unsigned char* data, std::size_t size) {
        const auto* p = reinterpret_cast<const char*>(data);
        const std::size_t toHead = std::min(size, skip_ - headDone_);
        if (toHead > 0) {
            std::memcpy(head_ + headDone_, p, toHead);
            headDone_ += toHead;
        }
        out_.append(p + toHead, size - toHead);
    }

    bool headComplete() const { return headDone_ == skip_; }

    // Forgets what was handed on, to start again.
    void reset() {
        out_.clear();
        headDone_ = 0;
    }

private:
    std::string& out_;
    char* head_;
    std::size_t skip_;
    std::size_t headDone_ = 0;
};

// Deciphers cipher text fed in pieces.
class Decipherer {
public:
    Decipherer(EVP_CIPHER_CTX* ctx, PlainWriter& writer) : ctx_(ctx), writer_(writer) {}

    bool put(const unsigned char* data, std::size_t size) {
        unsigned char plain[kChunk + kBlock];
        for (std::size_t done = 0; done < size;) {
            const std::size_t n = std::min(kChunk, size - done);
            int written = 0;
            if (EVP_DecryptUpdate(ctx_, plain, &written, data + done, static_cast<int>(n)) != 1) return false;
            writer_.put(plain, static_cast<std::size_t>(written));
            done += n;
        }
        return true;
    }

    bool finish() {
        unsigned char plain[kBlock];
        int written = 0;
        if (EVP_DecryptFinal_ex(ctx_, plain, &written) != 1) return false;
        writer_.put(plain, static_cast<std::size_t>(written));
        return true;
    }

private:
    EVP_CIPHER_CTX* ctx_;
    PlainWriter& writer_;
};

// Deciphers a clean Base64 text (a whole number of groups, padding only at the end) piece by piece on the stack.
// False when a piece does not decode (a character outside the alphabet: the caller tries the forgiving decoder) or
// the cipher text does not decipher.
bool decipherClean(std::string_view base64, std::size_t padding, ThreadContexts& t, PlainWriter& writer,
                   bool& decoded) {
    decoded = false;
    EVP_CIPHER_CTX* ctx = t.start(false);
    if (!ctx) return false;
    Decipherer decipherer(ctx, writer);
    unsigned char cipher[kChunk];
    for (std::size_t done = 0; done < base64.size();) {
        const std::size_t n = std::min(kChunkText, base64.size() - done);
        // EVP_DecodeBlock refuses characters outside the alphabet, or trims white space at the piece's ends,
        // which the length check catches.
        const int length = EVP_DecodeBlock(cipher, reinterpret_cast<const unsigned char*>(base64.data() + done),
                                           static_cast<int>(n));
        done += n;
        if (length < 0 || static_cast<std::size_t>(length) != n / 4 * 3) {
            t.failed(false);
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(length) - (done == base64.size() ? padding : 0);
        if (!decipherer.put(cipher, bytes)) {
            t.failed(false);
            decoded = true;
            return false;
        }
    }
    decoded = true;
    if (!decipherer.finish()) {
        t.failed(false);
        return false;
    }
    return true;
}

// Deciphers Base64 text into `writer`. The usual text is one clean line, decoded piece by piece on the stack;
// anything else goes through the forgiving decoder first.
bool decipherInto(std::string_view base64, std::string_view keyText, PlainWriter& writer) {
    ThreadContexts& t = contexts();
    if (!t.useKey(keyText)) return false;

    std::size_t padding = 0;
    bool clean = !base64.empty() && base64.size() % 4 == 0 && base64.size() <= static_cast<std::size_t>(INT_MAX);
    if (clean) {
        while (padding < 2 && base64[base64.size() - 1 - padding] == '=') ++padding;
        clean = std::memchr(base64.data(), '=', base64.size() - padding) == nullptr;
    }
    // A length that is no whole number of cipher blocks may still hold white space to skip.
    const std::size_t cipherSize = clean ? base64.size() / 4 * 3 - padding : 0;
    if (clean && cipherSize > 0 && cipherSize % kBlock == 0) {
        bool decoded = false;
        if (decipherClean(base64, padding, t, writer, decoded)) return true;
        if (decoded) return false;  // Base64 throughout, but not a cipher text of this key
        writer.reset();
    }

    auto cipher = base64Decode(base64);
    if (!cipher || cipher->empty() || cipher->size() % kBlock != 0) return false;
    EVP_CIPHER_CTX* ctx = t.start(false);
    if (!ctx) return false;
    Decipherer decipherer(ctx, writer);
    if (!decipherer.put(cipher->data(), cipher->size()) || !decipherer.finish()) {
        t.failed(false);
        return false;
    }
    return true;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[16];
    if (!contexts().md5(bytes.data(), bytes.size(), digest)) return {};
    std::string out(32, '\0');
    hexInto(digest, sizeof digest, out.data());
    return out;
}

std::optional<std::string> seal(std::string_view text, std::string_view keyText, std::size_t digested) {
    unsigned char digest[16];
    const std::string_view covered = text.substr(0, std::min(digested, text.size()));
    if (!contexts().md5(covered.data(), covered.size(), digest)) return std::nullopt;
    char digestText[kSealDigestLength];
    hexInto(digest, sizeof digest, digestText);
    std::string out;
    if (!encipherInto({digestText, sizeof digestText}, text, keyText, out)) return std::nullopt;
    return out;
}

std::optional<std::string> encipher(std::string_view bytes, std::string_view keyText) {
    std::string out;
    if (!encipherInto({}, bytes, keyText, out)) return std::nullopt;
    return out;
}

std::optional<Opened> open(std::string_view sealed, std::string_view keyText) {
    Opened opened;
    // The text is at most the Base64's three quarters, less a padding block and the digest.
    opened.text.reserve(std::max<std::size_t>(sealed.size() / 4 * 3, kSealDigestLength) - kSealDigestLength);
    PlainWriter writer(opened.text, opened.digest.data(), kSealDigestLength);
    if (!decipherInto(sealed, keyText, writer) || !writer.headComplete()) return std::nullopt;
    return opened;
}

std::optional<std::string> decipher(std::string_view base64, std::string_view keyText) {
    std::string out;
    out.reserve(base64.size() / 4 * 3);
    PlainWriter writer(out, nullptr, 0);
    if (!decipherInto(base64, keyText, writer)) return std::nullopt;
    return out;
}

}  // namespace pf::crypto
