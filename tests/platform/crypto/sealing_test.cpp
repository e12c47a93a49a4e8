// The sealed body, checked against the same format composed of the one-shot primitives of crypto.h.
#include "platform/crypto/sealing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/crypto.h"

namespace pf::crypto {
namespace {

const std::string kKey = "Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy";
const std::string kOtherKey = "7f52b0c9-3a61-4d8e-b27f-95e3c1a8d04b";
const Bytes kZeroIv(16, 0);

// The format written out from the primitives: Base64(AES-128-CBC(MD5(key), zero IV)(md5hex + text)).
std::string reference(const std::string& text, const std::string& key, bool withDigest = true) {
    const std::string joined = (withDigest ? hex(md5(text)) : std::string()) + text;
    return base64Encode(*aes128CbcEncrypt(md5(key), kZeroIv, joined.data(), joined.size()));
}

// The text an opening gives, if any.
std::optional<std::string> openedText(const std::string& sealed, const std::string& key) {
    auto opened = open(sealed, key);
    if (!opened) return std::nullopt;
    return opened->text;
}

// Texts of every length around the pieces the work goes through (3072 bytes of cipher text at a time, the
// digest's 32 bytes in front), and one of 64 KiB and more.
std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 3023u, 3024u, 3039u, 3040u, 3041u, 3071u,
                          3072u, 3073u, 6144u, 6145u, 65536u, 70001u}) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + n) % 53);
        out.push_back(std::move(s));
    }
    return out;
}

TEST(Sealing, MatchesTheFormatAndOpensBackAtEveryLength) {
    for (const auto& text : texts()) {
        auto sealed = seal(text, kKey);
        ASSERT_TRUE(sealed) << text.size();
        EXPECT_EQ(*sealed, reference(text, kKey)) << text.size();
        auto opened = open(*sealed, kKey);
        ASSERT_TRUE(opened) << text.size();
        EXPECT_EQ(opened->text, text) << text.size();
        EXPECT_EQ(opened->digestText(), hex(md5(text))) << text.size();

        auto bare = encipher(text, kKey);
        ASSERT_TRUE(bare) << text.size();
        EXPECT_EQ(*bare, reference(text, kKey, false)) << text.size();
        EXPECT_EQ(decipher(*bare, kKey), text) << text.size();
    }
    EXPECT_EQ(seal("", kKey), "bLms5BQeLy59l3e7Ny7xJLktZU72660H+jKEWfJ3ftelxEnlRTwDxoA/8wfcUnvS");
    EXPECT_EQ(md5Hex("abc"), hex(md5("abc")));
}

TEST(Sealing, TheDigestCoversWhatItIsToldTo) {
    const std::string text("abc\0def", 7);
    auto opened = open(*seal(text, kKey, 3), kKey);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->digestText(), hex(md5("abc")));
    EXPECT_EQ(opened->text, text);
}

// The key and the contexts kept per thread never leak from one call into the next: another key, or a failed
// opening in between, changes nothing about what the following call makes.
TEST(Sealing, KeptKeyAndContextsDoNotCarryOver) {
    const std::string text(5000, 'x');
    const std::string sealedA = reference(text, kKey);
    const std::string sealedB = reference(text, kOtherKey);
    Bytes lastBlockGone = *base64Decode(sealedA);
    lastBlockGone.resize(lastBlockGone.size() - 16);
    const std::string cutShort = base64Encode(lastBlockGone);  // ends in a block of text: no padding
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(seal(text, kKey), sealedA);
        EXPECT_EQ(seal(text, kOtherKey), sealedB);
        EXPECT_FALSE(open(sealedA, "a third key"));  // bad padding under the wrong key
        EXPECT_FALSE(open(cutShort, kKey));
        ASSERT_TRUE(open(sealedA, kKey));
        EXPECT_EQ(openedText(sealedA, kKey), text);
        EXPECT_EQ(openedText(sealedB, kOtherKey), text);
        EXPECT_EQ(seal(text, kKey), sealedA);
    }
}

TEST(Sealing, OpeningSkipsLayoutButRefusesWhatIsNotOneSealedText) {
    const std::string text(4000, 'y');  // more than one piece of Base64
    const std::string sealed = *seal(text, kKey);
    std::string spaced;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        spaced += sealed[i];
        if (i % 76 == 75) spaced += "\r\n";
    }
    EXPECT_EQ(openedText(spaced, kKey), text);
    EXPECT_EQ(openedText(" " + sealed + "\n", kKey), text);
    // White space that keeps the length a whole number of groups, even of cipher blocks (64 characters): in the
    // first piece of Base64, and in a later one, after the first has been deciphered.
    for (const std::string& space : {std::string("  \r\n"), std::string(62, ' ') + "\r\n"}) {
        for (std::size_t at : {10u, 5000u}) {
            std::string inside = sealed;
            inside.insert(at, space);
            EXPECT_EQ(openedText(inside, kKey), text) << at;
            EXPECT_EQ(decipher(inside, kKey), std::string(hex(md5(text))) + text) << at;
        }
    }

    const std::string shortText(31, 'a');
    std::string paddedInside = sealed;
    paddedInside[100] = '=';
    const std::string refused[] = {
        "",
        "not base64 at all!",
        sealed.substr(0, sealed.size() - 1),  // not whole groups
        paddedInside,                          // '=' before the end
        reference(shortText, kKey, false),     // fewer bytes than the digest
        base64Encode(std::string(15, 'z')),    // not whole cipher blocks
    };
    for (const auto& bad : refused) EXPECT_FALSE(open(bad, kKey)) << bad.substr(0, 40);
    EXPECT_FALSE(decipher("", kKey));
    EXPECT_EQ(decipher(reference(shortText, kKey, false), kKey), shortText);
}

TEST(Sealing, ThreadsSealAndOpenWithTheirOwnContexts) {
    const std::string text(3100, 'q');
    const std::string sealedA = reference(text, kKey);
    const std::string sealedB = reference(text, kOtherKey);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            const std::string& key = t % 2 ? kKey : kOtherKey;
            const std::string& expected = t % 2 ? sealedA : sealedB;
            for (int i = 0; i < 200; ++i) {
                auto opened = open(expected, key);
                if (seal(text, key) != expected || !opened || opened->text != text) ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace pf::crypto
