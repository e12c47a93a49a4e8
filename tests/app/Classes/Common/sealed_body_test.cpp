/*
 * Pins the sealed text format from both ends: fixed vectors must seal and open to the same
 * strings, and lengths must match a 32-byte digest plus the text, padded to 16-byte blocks and
 * written as Base64. Bodies that the sealing call would not produce are built with the cipher
 * directly, to show what opening does with them. The last test covers the digest and hex helpers.
 */
#include <gtest/gtest.h>

#include "app/Classes/Common/Cipher.h"
#include "platform/crypto/crypto.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

using testing_support::AppFixture;

class SealedBody : public AppFixture {};

TEST_F(SealedBody, KnownVectors) {
    const std::string pushKey = "7f52b0c9-3a61-4d8e-b27f-95e3c1a8d04b";
    struct Case {
        std::string text;
        // None means the default key: the first and fourth rows seal the same empty text to the
        // same result, one without a key and one with it spelled out.
        std::optional<std::string> key;
        std::string sealed;
    } cases[] = {
        {"", std::nullopt, "bLms5BQeLy59l3e7Ny7xJLktZU72660H+jKEWfJ3ftelxEnlRTwDxoA/8wfcUnvS"},
        {"{}", std::nullopt, "I+RwZBpHeGy5n/aSgsoNQU0Wi6ktHLdVi5F4Pgp4A4mYX4zqkvHnzrP3wSF1c2PB"},
        {"123", std::nullopt, "8yz2jXxEpU1C8o/WnLySZ+B9Dp1qr17cs+ohL22uD78dCaf3ShQ6AC+9L+FOI/Km"},
        {"", "Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy", "bLms5BQeLy59l3e7Ny7xJLktZU72660H+jKEWfJ3ftelxEnlRTwDxoA/8wfcUnvS"},
        {"", pushKey, "HH/TlEnfFMfsNu5vK/EiqZdC0OomDCHDF8dI32omRnLdCqKeW1FaUM7QFuIgmgLm"},
    };
    for (const auto& c : cases) {
        // Comparing with a fixed string works only because sealing is deterministic: the same text
        // and key give the same result each time.
        EXPECT_EQ(Townpass::encryptForString(c.text, c.key), c.sealed) << c.text;
        EXPECT_EQ(Townpass::decryptForString(c.sealed, c.key), c.text);
    }
}

TEST_F(SealedBody, CipherLengthFollowsPadding) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        auto sealed = Townpass::encryptForString(std::string(n, 'x'));
        ASSERT_TRUE(sealed);
        auto raw = pf::crypto::base64Decode(*sealed);
        ASSERT_TRUE(raw);
        // Padding is added even when the data already fills its blocks: 15 letters give 47 bytes
        // and seal to 48, while 16 give 48 and seal to 64.
        EXPECT_EQ(raw->size(), 16 * ((32 + n) / 16 + 1)) << n;
        // At 100 letters the Base64 text is 192 characters, long enough for line wrapping to show.
        EXPECT_EQ(sealed->find('\n'), std::string::npos);
    }
}

TEST_F(SealedBody, OpeningIsForgivingAboutLayoutButNotAboutKeysOrLength) {
    const std::string text = "{\"msg\":\"余额 12.34 元\"}";
    auto sealed = *Townpass::encryptForString(text);
    std::string spaced;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        spaced += sealed[i];
        // A space follows the 10th character, a line break the 20th, and so on in turn.
        if (i % 10 == 9) spaced += (i % 20 == 19) ? "\r\n" : " ";
    }
    EXPECT_EQ(Townpass::decryptForString(spaced), text);  // non-ASCII kept whole
    EXPECT_EQ(Townpass::decryptForString(sealed, std::string("another key")), std::nullopt);
    EXPECT_EQ(Townpass::decryptForString("not base64 at all!"), std::nullopt);
    EXPECT_EQ(Townpass::decryptForString(""), std::nullopt);

    // Fewer than 32 characters after deciphering: none.
    Cipher cipher("Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy");
    // One byte short of the digest's length, so there is no text part to return.
    std::string shortText(31, 'a');
    auto shortSealed = pf::crypto::base64Encode(*cipher.encrypt(pf::Bytes(shortText.begin(), shortText.end())));
    EXPECT_EQ(Townpass::decryptForString(shortSealed), std::nullopt);

    // A digest that does not match the rest is not checked.
    std::string forged = std::string(32, '0') + "hello";
    auto forgedSealed = pf::crypto::base64Encode(*cipher.encrypt(pf::Bytes(forged.begin(), forged.end())));
    EXPECT_EQ(Townpass::decryptForString(forgedSealed), "hello");

    // A character cut by the digest's end (whole UTF-8 only across it) is refused: it used to come back as a text
    // beginning inside a character.
    std::string straddling = std::string(31, '0') + "\xE4\xBD\xA0hello";  // U+4F60 from byte 31 to 33
    // All 39 bytes are valid UTF-8, but dropping the first 32 leaves BD A0 before "hello", which
    // is not.
    auto straddlingSealed =
        pf::crypto::base64Encode(*cipher.encrypt(pf::Bytes(straddling.begin(), straddling.end())));
    EXPECT_EQ(Townpass::decryptForString(straddlingSealed), std::nullopt);
}

TEST_F(SealedBody, DigestAndHexText) {
    EXPECT_EQ(MD5Digest(""), "d41d8cd98f00b204e9800998ecf8427e");
    // The explicit length keeps the zero byte in the string; the digest still covers only what
    // precedes it.
    EXPECT_EQ(MD5Digest(std::string("abc\0def", 7)), MD5Digest("abc"));
    EXPECT_EQ(hexValue("0a1B"), (pf::Bytes{0x0A, 0x1B}));
    EXPECT_EQ(hexValue(" 0a1B "), (pf::Bytes{0x0A, 0x1B}));
    EXPECT_EQ(hexValue("0a1"), std::nullopt);
    EXPECT_EQ(hexValue("  "), std::nullopt);
    EXPECT_EQ(Cipher("x").transform(7, pf::Bytes{1, 2}), std::nullopt);
}

}  // namespace
