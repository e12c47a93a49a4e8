// The watch's secure element on its own: files, PIN, balance, records and the load with MAC1 and MAC2.
#include <gtest/gtest.h>

#include <string>

#include "sandbox/secure_element.h"

namespace {

using sandbox::SecureElement;

// Reads two digits a byte; an odd last digit is dropped, and a pair that does not start with a hex
// digit makes std::stoul throw.
pf::Bytes hex(const std::string& text) {
    pf::Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

pf::Bytes sw(const std::string& statusWord) { return hex("9100" + statusWord); }

// A fresh card for each test, spoken to in raw frames. A command is 91, CLA, INS, P1, P2, Lc, Le
// and then the data, so Le stands before the data; an answer is 91 00, the status word and then
// the data, which is why the tests skip four bytes. The keys are kept beside the card so that a
// test can compute the MACs the card should make or accept.
class Card : public ::testing::Test {
protected:
    void SetUp() override {
        auto keys = sandbox::CardKeys::fromFile(TOWNPASS_SANDBOX_FIXTURES "/card/keys.json");
        ASSERT_TRUE(keys.ok());
        keys_ = *keys;
        card_ = std::make_shared<SecureElement>(keys_);
    }
    // No answer at all becomes empty bytes, which equal no status word, so the comparison fails
    // instead of the access.
    pf::Bytes ask(const std::string& payload) { return card_->answer(hex(payload)).value_or(pf::Bytes{}); }
    // The order counts: DF01 is found only after the master file, and the balance is refused until
    // VERIFY has passed.
    void openApplication() {
        ASSERT_EQ(ask("9100A4000002003F00"), sw("9000"));
        ASSERT_EQ(ask("9100A400000200DF01"), sw("9000"));
        ASSERT_EQ(ask("91002000000300907813"), sw("9000"));
    }
    // INITIALIZE FOR LOAD of `amount` and its 16 bytes.
    pf::Bytes initialize(const std::string& amountHex) {
        // The amount must be four bytes: with the leading 01 and the six bytes after it that makes
        // the 11 of Lc 0B. 6110 says 16 bytes wait for GET RESPONSE.
        EXPECT_EQ(ask("91805000010B1001" + amountHex + "0A1B2C3D4E5F"), sw("6110"));
        pf::Bytes reply = ask("9100C000000010");
        EXPECT_EQ(reply.size(), 20u);
        return pf::Bytes(reply.begin() + 4, reply.end());
    }
    pf::Bytes credit(const pf::Bytes& mac2) {
        // The date and time must be those given to loadMac2, or the MAC2 does not match. With a
        // four-byte MAC2 the data is 4 + 3 + 4 = 11 bytes, Lc 0B.
        pf::Bytes payload = hex("91805200000B04" "20250301" "101500");
        payload.insert(payload.end(), mac2.begin(), mac2.end());
        return card_->answer(payload).value_or(pf::Bytes{});
    }

    sandbox::CardKeys keys_;
    std::shared_ptr<SecureElement> card_;
};

TEST_F(Card, FilesAreSelectedFromTheMasterFileDown) {
    EXPECT_EQ(ask("9100A400000200DF01"), sw("6A82"));  // DF01 before MF
    EXPECT_EQ(ask("9100A4000002003F00"), sw("9000"));
    EXPECT_EQ(ask("9100A400000200DF01"), sw("9000"));
    EXPECT_EQ(ask("9100A4000002000015"), sw("9000"));
    // P1 95 is 80 + 15, READ BINARY by the short identifier of file 0015; Le 1E asks for 30 bytes,
    // 34 with the head.
    const pf::Bytes info = ask("9100B09500001E");
    ASSERT_EQ(info.size(), 34u);
    EXPECT_EQ(pf::Bytes(info.begin(), info.begin() + 4), sw("9000"));
    EXPECT_EQ(ask("9100A4000002001234"), sw("6A82"));
    EXPECT_EQ(ask("9100A4000003003F00"), sw("6700"));  // Lc says 3, two bytes follow
}

TEST_F(Card, ThePinIsCheckedAndLockedAfterThreeWrongTries) {
    ASSERT_EQ(ask("9100A4000002003F00"), sw("9000"));
    ASSERT_EQ(ask("9100A400000200DF01"), sw("9000"));
    EXPECT_EQ(ask("91805C00010004"), sw("6982"));  // balance before VERIFY
    // The last digit of 63Cx is the tries left. The third wrong try answers 6983 at once, not
    // 63C0, and from then on the right PIN is refused too.
    EXPECT_EQ(ask("91002000000300123456"), sw("63C2"));
    EXPECT_EQ(ask("91002000000300123456"), sw("63C1"));
    EXPECT_EQ(ask("91002000000300123456"), sw("6983"));
    EXPECT_EQ(ask("91002000000300907813"), sw("6983"));
}

TEST_F(Card, BalanceAndRecordsWithTheGetResponsePath) {
    openApplication();
    EXPECT_EQ(ask("91805C00010004"), hex("91009000" "00002710"));
    card_->records = {SecureElement::makeRecord(1, 500, 0x05, "20250301", "081500")};
    card_->recordsThroughGetResponse = true;
    // P1 is the record number, and 6117 announces its 23 bytes (hex 17). GET RESPONSE hands them
    // over once.
    EXPECT_EQ(ask("9100B201C40017"), sw("6117"));
    const pf::Bytes record = ask("9100C000000017");
    ASSERT_EQ(record.size(), 27u);
    EXPECT_EQ(pf::Bytes(record.begin() + 4, record.end()),
              pf::Bytes(card_->records[0].begin(), card_->records[0].end()));
    EXPECT_EQ(ask("9100B20BC40017"), sw("6A83"));  // record 11
    EXPECT_EQ(ask("9100C000000017"), sw("6985"));  // nothing waits any more
}

TEST_F(Card, ALoadNeedsTheOperatorsMac2AndAMac2CreditsOnce) {
    openApplication();
    const pf::Bytes result = initialize("00001388");
    // The 16 bytes hold the balance at 0, the online serial at 4, the card's random at 8 and MAC1
    // at 12.
    const pf::Bytes random(result.begin() + 8, result.begin() + 12);
    EXPECT_EQ(pf::Bytes(result.begin(), result.begin() + 4), hex("00002710"));
    EXPECT_EQ(pf::Bytes(result.begin() + 4, result.begin() + 6), hex("0005"));
    EXPECT_EQ(pf::Bytes(result.begin() + 12, result.end()), sandbox::loadMac1(keys_.loadKey, 10000, 5000, 5, random));

    // A MAC2 made with another key, or for another amount, is refused and closes the load.
    EXPECT_EQ(credit(sandbox::loadMac2("another key", 5, 5000, random, "20250301", "101500")), sw("9302"));
    EXPECT_EQ(card_->balance, 10000u);

    // The refused credit closed the load, so a new one is needed. It draws a new random, but the
    // serial is still 5, since only a credit moves it on.
    const pf::Bytes again = initialize("00001388");
    const pf::Bytes random2(again.begin() + 8, again.begin() + 12);
    EXPECT_NE(random2, random);
    const pf::Bytes mac2 = sandbox::loadMac2(keys_.loadKey, 5, 5000, random2, "20250301", "101500");
    const pf::Bytes credited = credit(mac2);
    ASSERT_EQ(credited.size(), 8u);  // 90 00 and the TAC
    EXPECT_EQ(pf::Bytes(credited.begin(), credited.begin() + 4), sw("9000"));
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_EQ(card_->onlineSerial, 6);
    EXPECT_EQ(card_->records.size(), 1u);

    // A replayed MAC2 is refused: after its credit, and after a new INITIALIZE FOR LOAD.
    EXPECT_EQ(credit(mac2), sw("6985"));
    (void)initialize("00001388");
    // A load is open again, so the answer is 9302 for a wrong MAC2, not 6985 for no load: the
    // serial is now 6 and the random is new.
    EXPECT_EQ(credit(mac2), sw("9302"));
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_EQ(card_->loadsCredited(), 1);
}

TEST_F(Card, ConfiguredStatusWordsAndOptions) {
    openApplication();
    // The first argument is the INS byte the status word is meant for: 5C is the balance, 50 below
    // is INITIALIZE FOR LOAD.
    card_->failWith(0x5C, 0x6A82);
    EXPECT_EQ(ask("91805C00010004"), sw("6A82"));
    EXPECT_EQ(ask("91805C00010004"), hex("91009000" "00002710"));  // once only
    card_->initWithout61 = true;
    // With this option the 16 bytes come straight after 9000, with no 6110 and no GET RESPONSE.
    const pf::Bytes direct = ask("91805000010B100100001388" "0A1B2C3D4E5F");
    ASSERT_EQ(direct.size(), 20u);
    EXPECT_EQ(pf::Bytes(direct.begin(), direct.begin() + 4), sw("9000"));
    card_->failWith(0x50, 0x6181);
    EXPECT_EQ(ask("91805000010B100100001388" "0A1B2C3D4E5F"), sw("6181"));
    ASSERT_EQ(ask("9100A4000002000015"), sw("9000"));
    card_->shortReadBinary = 12;
    // 30 bytes are asked for and 12 come, 16 with the head. The next read, with 40 in the place of
    // Lc, gets all 30.
    EXPECT_EQ(ask("9100B09500001E").size(), 16u);
    EXPECT_EQ(ask("9100B09500401E").size(), 34u);
}

}  // namespace
