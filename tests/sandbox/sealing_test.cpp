/*
 * Checks seal() and open() against fixed vectors, against each other and against damaged input,
 * then the loading of Keys from a settings file. The sealed form the cases rely on is the 32 hex
 * digits of the text's MD5 followed by the text, enciphered in 16-byte blocks and written as
 * base64. The refusal cases build such input by hand with encipher() and md5Hex(), so each can
 * spoil one part of it. The Keys tests share a fixture that gives each test its own folder.
 */
#include "sandbox/sealing.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sandbox/keys.h"

namespace sandbox {
namespace {

// Vectors computed independently with the openssl command line.
TEST(Sealing, KnownVectors) {
    const struct {
        const char* text;
        const char* key;
        const char* sealed;
    } cases[] = {
        {"", "Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy", "bLms5BQeLy59l3e7Ny7xJLktZU72660H+jKEWfJ3ftelxEnlRTwDxoA/8wfcUnvS"},
        {"{}", "Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy", "I+RwZBpHeGy5n/aSgsoNQU0Wi6ktHLdVi5F4Pgp4A4mYX4zqkvHnzrP3wSF1c2PB"},
        {"123", "Kq7vR2mWtb9Hs3LaZ5ce1Ju0gF8Dy", "8yz2jXxEpU1C8o/WnLySZ+B9Dp1qr17cs+ohL22uD78dCaf3ShQ6AC+9L+FOI/Km"},
        {"", "7f52b0c9-3a61-4d8e-b27f-95e3c1a8d04b",
         "HH/TlEnfFMfsNu5vK/EiqZdC0OomDCHDF8dI32omRnLdCqKeW1FaUM7QFuIgmgLm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(seal(c.text, c.key), c.sealed) << "text \"" << c.text << "\"";
        // The optional matters for the empty text: open() must give an empty string, not nullopt,
        // which means refused.
        EXPECT_EQ(open(c.sealed, c.key), std::optional<std::string>(c.text));
    }
}

TEST(Sealing, RoundTripKeepsUtf8AndToleratesLineBreaks) {
    const std::string text = "{\"trueName\":\"王小明\",\"note\":\"🙂\"}";
    std::string sealed = seal(text, "k");
    EXPECT_EQ(open(sealed, "k"), text);
    // Cipher text length: 16 * (floor((32 + n) / 16) + 1) bytes.
    std::size_t cipherBytes = 16 * ((32 + text.size()) / 16 + 1);
    // Here n is 38 bytes: 70 / 16 + 1 = 5 blocks, 80 bytes, and so 108 base64 characters.
    EXPECT_EQ(sealed.size(), (cipherBytes + 2) / 3 * 4);

    std::string broken = sealed;
    // The later position goes first, so that 20 still counts from the unbroken text.
    broken.insert(20, "\r\n");
    broken.insert(8, " ");
    EXPECT_EQ(open(broken, "k"), text);
}

TEST(Sealing, OpenRefusesWhatTheServerWouldRefuse) {
    const std::string key = "k";
    const struct {
        const char* what;
        std::string sealed;
    } cases[] = {
        {"empty", ""},
        {"not base64", "%%%%"},
        {"another key", seal("{\"a\":1}", "other")},
        {"fewer than 32 characters", encipher("short", key)},
        {"digest of other text", encipher(md5Hex("abc") + "abd", key)},
        {"cut cipher text", seal("{\"a\":1}", key).substr(0, 20)},
    };
    for (const auto& c : cases) EXPECT_EQ(open(c.sealed, key), std::nullopt) << c.what;
    // The same hand-made form with a matching digest opens, so the "abd" case above fails by its
    // digest alone.
    EXPECT_EQ(open(encipher(md5Hex("abc") + "abc", key), key), "abc");
}

class KeysFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("sandbox-keys-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& text) {
        auto path = (dir_ / "settings.json").string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. A second write in one test replaces the first.
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(KeysFile, ReadsEveryKeyAndIgnoresOtherMembers) {
    auto keys = Keys::fromSettingsFile(
        write(R"({"serverBase":"https://x/","bodyKey":"b","pushBodyKey":"pb","pushAppKey":"pa",)"
              R"("bandAppKey":"ba","bandAppSecret":"bs","bandChannel":"bc"})"));
    ASSERT_TRUE(keys.ok()) << keys.error().message;
    EXPECT_EQ(keys->bodyKey, "b");
    EXPECT_EQ(keys->pushBodyKey, "pb");
    EXPECT_EQ(keys->pushAppKey, "pa");
    EXPECT_EQ(keys->bandAppKey, "ba");
    EXPECT_EQ(keys->bandAppSecret, "bs");
    EXPECT_EQ(keys->bandChannel, "bc");
}

TEST_F(KeysFile, RefusesMissingFileBadJsonAndMissingKeys) {
    EXPECT_FALSE(Keys::fromSettingsFile((dir_ / "absent.json").string()).ok());
    EXPECT_FALSE(Keys::fromSettingsFile(write("{not json")).ok());
    // bandAppSecret is present but a number: a key of the wrong type is refused like an absent
    // one, and the message must name it.
    auto missing = Keys::fromSettingsFile(write(
        R"({"bodyKey":"b","pushBodyKey":"pb","pushAppKey":"pa","bandAppKey":"ba","bandAppSecret":7,"bandChannel":"bc"})"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("bandAppSecret"), std::string::npos);
}

}  // namespace
}  // namespace sandbox
