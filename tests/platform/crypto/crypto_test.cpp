#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pf::crypto {
namespace {

std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Digest, KnownVectors) {
    struct Case {
        std::string actual, expected;
    };
    const Case cases[] = {
        {hex(md5("")), "d41d8cd98f00b204e9800998ecf8427e"},
        {hex(md5("Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy")), "ff9f560ab3d065acd7415a87d9c4dbaf"},
        {hex(md5("7f52b0c9-3a61-4d8e-b27f-95e3c1a8d04b")), "247d91559b4d49ef27d5289451434339"},
        {hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {hex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    EXPECT_EQ(md5("abc"), md5("abc", 3));
    EXPECT_EQ(sha1("abc"), sha1("abc", 3));
}

// The published PBKDF2-HMAC-SHA256 vectors, and the arguments it refuses.
TEST(Crc16, KnownVectors) {
    EXPECT_EQ(pf::crypto::crc16("123456789", 9), 0x31C3);
    EXPECT_EQ(pf::crypto::crc16("", 0), 0);
    const std::uint8_t one[] = {0x01};
    EXPECT_EQ(pf::crypto::crc16(one, 1), 0x1021);
}

TEST(Pbkdf2, KnownVectorsAndRefusedArguments) {
    EXPECT_EQ(hex(pbkdf2Sha256("password", "salt", 1)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(hex(pbkdf2Sha256("password", "salt", 4096)),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    EXPECT_EQ(hex(pbkdf2Sha256("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40)),
              "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
    EXPECT_TRUE(pbkdf2Sha256("password", "salt", 0).empty());
    EXPECT_TRUE(pbkdf2Sha256("password", "salt", 1, 0).empty());
    EXPECT_TRUE(pbkdf2Sha256("password", "salt", 1, 1025).empty());
}

TEST(EqualInConstantTime, ComparesWholeTexts) {
    const std::string_view same = "3f2a";
    const std::pair<std::string_view, bool> cases[] = {
        {"3f2a", true}, {"3f2b", false}, {"3f2", false}, {"3f2a0", false}, {"", false}};
    for (const auto& [other, equal] : cases) EXPECT_EQ(equalInConstantTime(same, other), equal) << other;
    EXPECT_TRUE(equalInConstantTime("", ""));
}

const Bytes kZeroIv(16, 0);

TEST(Aes, KnownCiphertext) {
    const Bytes key = md5("Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy");
    const std::string plain = hex(md5(""));
    auto sealed = aes128CbcEncrypt(key, kZeroIv, plain.data(), plain.size());
    ASSERT_TRUE(sealed);
    EXPECT_EQ(base64Encode(*sealed), "bLms5BQeLy59l3e7Ny7xJLktZU72660H+jKEWfJ3ftelxEnlRTwDxoA/8wfcUnvS");
    auto opened = aes128CbcDecrypt(key, kZeroIv, sealed->data(), sealed->size());
    ASSERT_TRUE(opened);
    EXPECT_EQ(textOf(*opened), plain);
}

TEST(Aes, RoundTripPadsToWholeBlocks) {
    const Bytes key = md5("key");
    const Bytes iv = md5("iv");
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        const std::string plain(n, 'x');
        auto sealed = aes128CbcEncrypt(key, iv, plain.data(), plain.size());
        ASSERT_TRUE(sealed) << n;
        EXPECT_EQ(sealed->size(), (n / 16 + 1) * 16) << n;
        auto opened = aes128CbcDecrypt(key, iv, sealed->data(), sealed->size());
        ASSERT_TRUE(opened) << n;
        EXPECT_EQ(textOf(*opened), plain) << n;
    }
}

TEST(Aes, RefusesBadInput) {
    const Bytes key = md5("key");
    const std::string plain(16, 'p');
    const Bytes sealed = *aes128CbcEncrypt(key, kZeroIv, plain.data(), plain.size());
    // Flipping the last byte of the next-to-last block flips the last padding byte: 0x10 -> 0x11.
    Bytes badPadding = sealed;
    badPadding[15] ^= 0x01;

    struct Case {
        const char* name;
        Bytes key, iv, data;
    };
    const Case cases[] = {
        {"empty", key, kZeroIv, {}},
        {"short", key, kZeroIv, Bytes(sealed.begin(), sealed.begin() + 15)},
        {"not whole blocks", key, kZeroIv, Bytes(sealed.begin(), sealed.begin() + 17)},
        {"bad padding", key, kZeroIv, badPadding},
        {"short key", Bytes(15, 1), kZeroIv, sealed},
        {"long iv", key, Bytes(17, 0), sealed},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(aes128CbcDecrypt(c.key, c.iv, c.data.data(), c.data.size())) << c.name;
    EXPECT_FALSE(aes128CbcEncrypt(Bytes(8, 1), kZeroIv, plain.data(), plain.size()));
}

TEST(Base64, EncodesOnOneLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64Encode(plain), encoded);
    const std::string long64 = base64Encode(std::string(300, '\xff'));
    EXPECT_EQ(long64.size(), 400u);
    EXPECT_EQ(long64.find_first_not_of('/'), std::string::npos);
}

TEST(Base64, DecodeSkipsForeignCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\nYmFy\n", "foobar"},
        {" Z m 9 v ", "foo"},
        {"Zm9vYg==\r\n", "foob"},
        {"Zm*9v-_.", "foo"},
        {"Zm8=", "fo"},
    };
    for (const auto& [text, plain] : cases) {
        auto decoded = base64Decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(textOf(*decoded), plain) << text;
    }
}

TEST(Base64, DecodeRefusesMalformedText) {
    for (const char* text : {"Zm9", "Zg=", "Z===", "====", "=Zg=", "Zg=a", "Zg==Zg==", "Zg===", "Zm9vY"})
        EXPECT_FALSE(base64Decode(text)) << text;
}

TEST(Base64, RoundTripsEveryByte) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const Bytes part(all.begin(), all.begin() + n);
        EXPECT_EQ(base64Decode(base64Encode(part)), part) << n;
    }
}

// RSA keys are made at run time; nothing is stored in the tree.
class Rsa : public ::testing::Test {
protected:
    struct Pems {
        std::string pkcs1, pkcs8, encrypted, pub;
    };

    static void SetUpTestSuite() {
        first_ = new Pems(makeKey());
        second_ = new Pems(makeKey());
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
    }

    static std::string drain(BIO* bio) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return out;
    }

    static Pems makeKey() {
        EVP_PKEY* key = EVP_RSA_gen(1024);
        EXPECT_NE(key, nullptr);
        Pems p;
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr);
        p.pkcs1 = drain(b);
        b = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
        p.pkcs8 = drain(b);
        b = BIO_new(BIO_s_mem());
        char pass[] = "secret";
        PEM_write_bio_PKCS8PrivateKey(b, key, EVP_aes_128_cbc(), pass, 6, nullptr, nullptr);
        p.encrypted = drain(b);
        b = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(b, key);
        p.pub = drain(b);
        EVP_PKEY_free(key);
        return p;
    }

    // Verification by OpenSSL directly, so that sign and verify cannot agree on a shared mistake.
    static bool opensslVerifies(const std::string& pubPem, const std::string& message, const Bytes& sig,
                                const EVP_MD* md) {
        BIO* b = BIO_new_mem_buf(pubPem.data(), static_cast<int>(pubPem.size()));
        EVP_PKEY* key = PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        const bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1 &&
                        EVP_DigestVerify(ctx, sig.data(), sig.size(),
                                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
        return ok;
    }

    // A PKCS#8 key of the first key's parts named in `fromFirst` and the second's others.
    static std::string mixedKey(const std::vector<std::string>& fromFirst) {
        const auto read = [](const std::string& pem) {
            BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
            EVP_PKEY* key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
            BIO_free(b);
            return key;
        };
        EVP_PKEY* first = read(first_->pkcs8);
        EVP_PKEY* second = read(second_->pkcs8);
        OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
        std::vector<BIGNUM*> numbers;
        for (const char* part : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                                 OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                 OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
            const bool ofFirst = std::find(fromFirst.begin(), fromFirst.end(), part) != fromFirst.end();
            BIGNUM* number = nullptr;
            EXPECT_EQ(EVP_PKEY_get_bn_param(ofFirst ? first : second, part, &number), 1) << part;
            numbers.push_back(number);
            OSSL_PARAM_BLD_push_BN(build, part, number);
        }
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY* mixed = nullptr;
        EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
        EXPECT_EQ(EVP_PKEY_fromdata(ctx, &mixed, EVP_PKEY_KEYPAIR, params), 1);
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(b, mixed, nullptr, nullptr, 0, nullptr, nullptr);
        EVP_PKEY_free(mixed);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(build);
        for (BIGNUM* number : numbers) BN_free(number);
        EVP_PKEY_free(first);
        EVP_PKEY_free(second);
        return drain(b);
    }

    static inline Pems* first_ = nullptr;
    static inline Pems* second_ = nullptr;
};

TEST_F(Rsa, SignsWithEitherPemFormAndVerifies) {
    ASSERT_NE(first_->pkcs1.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
    ASSERT_NE(first_->pkcs8.find("BEGIN PRIVATE KEY"), std::string::npos);
    const std::string message = "appid=1&time=1700000000";
    for (auto [digest, md] : {std::pair{RsaDigest::Sha1, EVP_sha1()}, std::pair{RsaDigest::Sha256, EVP_sha256()}}) {
        auto fromPkcs1 = rsaSign(first_->pkcs1, message, digest);
        auto fromPkcs8 = rsaSign(first_->pkcs8, message, digest);
        ASSERT_TRUE(fromPkcs1) << fromPkcs1.error().message;
        ASSERT_TRUE(fromPkcs8) << fromPkcs8.error().message;
        EXPECT_EQ(fromPkcs1->size(), 128u);
        // PKCS#1 v1.5 signatures are deterministic: both forms of one key sign alike.
        EXPECT_EQ(*fromPkcs1, *fromPkcs8);
        EXPECT_TRUE(opensslVerifies(first_->pub, message, *fromPkcs1, md));
        EXPECT_TRUE(rsaVerify(first_->pub, message, *fromPkcs1, digest));
    }
}

TEST_F(Rsa, VerifyRejectsWrongKeyMessageOrDigest) {
    const std::string message = "amount=100";
    const Bytes sig = *rsaSign(first_->pkcs8, message, RsaDigest::Sha256);
    Bytes damaged = sig;
    damaged[0] ^= 0x80;
    EXPECT_TRUE(rsaVerify(first_->pub, message, sig, RsaDigest::Sha256));
    EXPECT_FALSE(rsaVerify(second_->pub, message, sig, RsaDigest::Sha256));
    EXPECT_FALSE(rsaVerify(first_->pub, "amount=101", sig, RsaDigest::Sha256));
    EXPECT_FALSE(rsaVerify(first_->pub, message, sig, RsaDigest::Sha1));
    EXPECT_FALSE(rsaVerify(first_->pub, message, damaged, RsaDigest::Sha256));
    EXPECT_FALSE(rsaVerify(first_->pub, message, Bytes{}, RsaDigest::Sha256));
    EXPECT_FALSE(rsaVerify("not a key", message, sig, RsaDigest::Sha256));
}

TEST_F(Rsa, UnusableKeysAreErrors) {
    // An enciphered key must fail at once, never wait for a passphrase on the terminal.
    for (const std::string& pem : {first_->encrypted, std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END "
                                                                  "PRIVATE KEY-----\n"),
                                   first_->pub, std::string()}) {
        auto sig = rsaSign(pem, "m", RsaDigest::Sha1);
        ASSERT_FALSE(sig);
        EXPECT_FALSE(sig.error().message.empty());
    }
}

// A key handed over by a server is checked before it signs: its parts must fit one another. What counts is what it
// signs, checked with its own public half: a key whose private exponent is another key's is refused (unchecked, it
// signs what nothing verifies); one whose factors alone are another key's still signs rightly (the library checks
// its shortcut through the factors and signs the long way) and is taken. The check does not test the factors for
// primes, which took tens of milliseconds of a 2048-bit key on the main loop.
TEST_F(Rsa, ACheckedKeyIsJudgedByWhatItSigns) {
    const std::string message = "out_trade_no=\"T1\"";
    const std::vector<std::string> publicHalf{OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E};
    std::vector<std::string> allButFactors = publicHalf;
    allButFactors.push_back(OSSL_PKEY_PARAM_RSA_D);
    struct Case {
        std::string what, pem;
        bool taken;
    } cases[] = {{"the key itself", first_->pkcs1, true},
                 {"another key's private exponent", mixedKey(publicHalf), false},
                 {"another key's factors", mixedKey(allButFactors), true}};
    for (const auto& c : cases) {
        auto checked = rsaSign(c.pem, message, RsaDigest::Sha1, true);
        EXPECT_EQ(checked.ok(), c.taken) << c.what;
        if (checked) {
            EXPECT_TRUE(opensslVerifies(first_->pub, message, *checked, EVP_sha1())) << c.what;
        }
        auto unchecked = rsaSign(c.pem, message, RsaDigest::Sha1);
        ASSERT_TRUE(unchecked) << c.what;
        EXPECT_EQ(opensslVerifies(first_->pub, message, *unchecked, EVP_sha1()), c.taken) << c.what;
    }
}

TEST(Concurrency, CallsFromManyThreadsAgree) {
    const Bytes key = md5("key");
    const std::string plain = "a text of some length to seal, twice over: a text of some length to seal";
    const std::string expectedDigest = hex(md5(plain));
    const Bytes expectedSealed = *aes128CbcEncrypt(key, kZeroIv, plain.data(), plain.size());
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                auto sealed = aes128CbcEncrypt(key, kZeroIv, plain.data(), plain.size());
                auto opened = sealed ? aes128CbcDecrypt(key, kZeroIv, sealed->data(), sealed->size()) : std::nullopt;
                if (hex(md5(plain)) != expectedDigest || sealed != expectedSealed || !opened ||
                    textOf(*opened) != plain || base64Decode(base64Encode(*sealed)) != sealed)
                    ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace pf::crypto
