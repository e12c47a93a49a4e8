#include "sandbox/leisure_service.h"

#include <gtest/gtest.h>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "sandbox/account_service.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::testKeys;

constexpr const char* kCard = "3104000012345678";

std::string jpeg(int w, int h) {
    auto image = pf::gfx::solidImage({static_cast<double>(w), static_cast<double>(h)}, {0.2, 0.4, 0.6, 1}).value();
    auto bytes = pf::gfx::encodeJpeg(image, 0.8).value();
    return std::string(bytes.begin(), bytes.end());
}

class LeisureServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        accounts_.install(server_);
        leisure_.install(server_, [this](const Received& r) { return accounts_.sessionUser(r.sessionId); });
        ASSERT_TRUE(server_.start().ok());
        user_ = accounts_.addUser("13800000001", "secret1");
    }
    Handset signedIn() {
        Handset h{server_.port(), {}};
        EXPECT_EQ(h.signIn("13800000001", "secret1")["msg"]["result"], "OK");
        EXPECT_EQ(h.call("user.add.card", {{"userId", user_}, {"cardNo", kCard}, {"alias", "卡"}, {"defaultFlag", "1"}})
                      ["result"],
                  "OK");
        return h;
    }
    static Json check(Handset& h, const std::string& code) {
        return h.call("yc.sale.code.check", {{"clazz", "LeisureCkCodeReq"}, {"salesCode", code}, {"salesType", "1"}});
    }
    static std::string applications(const std::string& cardNo, const std::string& sales = "[]") {
        return "l[{\"groupId\":\"201\",\"mobile\":\"13800000001\",\"name\":\"林小红\",\"idNo\":\"350203199001011234\","
               "\"cardNo\":\"" + cardNo + "\",\"photoType\":\"jpg\",\"idType\":\"jpg\",\"cardPicId\":\"11\","
               "\"salesArray\":" + sales + "}]";
    }
    Json submit(Handset& h, const std::string& list, const std::vector<std::string>& parts) {
        return h.upload("yc.order.submit",
                        {{"clazz", "LeisureYcSbmt"}, {"userId", user_}, {"leisureYcObjStr", list}, {"cardNo", ""}},
                        parts);
    }

    AccountService accounts_;
    LeisureService leisure_{{.cardsOf = [this](const std::string& user) { return accounts_.cardsOf(user); },
                             .redeemAttempts = 3}};
    OperatorServer server_{testKeys()};
    std::string user_;
};

TEST_F(LeisureServiceTest, NobodySignedInIsRefusedAndTheSetsAndFacesAreServed) {
    Handset anonymous{server_.port(), {}};
    EXPECT_EQ(anonymous.call("yearcard.group.list", {{"clazz", "CommonStr"}, {"str", ""}})["result"], "ERR_AUTH");
    Handset h = signedIn();
    const Json sets = h.call("yearcard.group.list", {{"clazz", "CommonStr"}, {"str", ""}});
    ASSERT_EQ(sets["msg"]["sceneryGroupDtlList"].size(), 3u);
    EXPECT_EQ(h.call("yearcard.group.detail", {{"clazz", "CommonIdStr"}, {"id", "203"}, {"str", ""}})["msg"]["sellFlag"],
              "2");
    EXPECT_EQ(h.call("yc.card.face.select", {{"clazz", "CommonIdObj"}, {"id", user_}})["msg"]["cardFaceSelectDtlLst"]
                  .size(),
              2u);
    EXPECT_EQ(h.call("yc.card.face.select", {{"clazz", "CommonIdObj"}, {"id", "99999"}})["result"], "EC7");
}

TEST_F(LeisureServiceTest, RedeemCodesAreWorthTheirDiscountAndWrongOnesLockTheUserOut) {
    Handset h = signedIn();
    EXPECT_EQ(check(h, "1234567890123456")["msg"]["discount"], "98");
    EXPECT_EQ(check(h, "9999000011112222")["msg"]["discount"], "0");  // used up
    for (int i = 0; i < 3; ++i) EXPECT_EQ(check(h, "0000000000000000")["msg"]["respCode"], "FAIL");
    const Json locked = check(h, "1234567890123456");
    EXPECT_EQ(locked["msg"]["respCode"], "LOCK");
    EXPECT_FALSE(locked["msg"]["respDesc"].get<std::string>().empty());
}

TEST_F(LeisureServiceTest, TheIdentityCheckComparesWithTheCardsHolder) {
    Handset h = signedIn();
    leisure_.setHolder(kCard, "王明", "350203199001015678");
    auto person = [&](const char* name, const char* idNo, const char* card) {
        return h.call("yc.user.info.check", {{"clazz", "UserBaseInfo"}, {"cardNo", card}, {"name", name},
                                             {"idNo", idNo}, {"mobile", "13800000001"}, {"userId", user_}})["result"];
    };
    EXPECT_EQ(person("王明", "350203199001015678", kCard), "OK");
    EXPECT_EQ(person("林小红", "350203199001011234", kCard), "EC1");
    EXPECT_EQ(person("王明", "350203199001015678", "3104000099999999"), "EC1");  // not the user's card
    EXPECT_EQ(h.call("old.card.check", {{"clazz", "CardCheckReq"}, {"userId", user_}, {"cardNo", kCard}})["msg"]["userName"],
              "王明");
}

TEST_F(LeisureServiceTest, AnOrderNeedsTheFramingAndTwoPictures) {
    Handset h = signedIn();
    EXPECT_EQ(submit(h, applications(""), {jpeg(64, 48)})["result"], "EC1");                  // one picture
    EXPECT_EQ(submit(h, applications(""), {jpeg(64, 48), "not a picture"})["result"], "EC1");  // not a JPEG
    EXPECT_EQ(submit(h, "[]", {jpeg(64, 48), jpeg(64, 48)})["result"], "EC1");                 // no "l" list
    const Json order = submit(h, applications("", R"([{"salesType":"1","salesKey":"1234567890123456",)"
                                                  R"("salesExpire":"20271231","discount":""}])"),
                              {jpeg(64, 48), jpeg(80, 50)});
    ASSERT_EQ(order["result"], "OK");
    EXPECT_EQ(order["msg"]["setsTotal"], "98.00");
    EXPECT_EQ(order["msg"]["materialTotal"], "20.00");
    EXPECT_EQ(order["msg"]["salesTotal"], "98.00");
    const auto sent = leisure_.submissions();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent[0].accepted);
    EXPECT_TRUE(sent[3].accepted);
    EXPECT_EQ(sent[3].parts, 2u);
    EXPECT_EQ(sent[3].idWidth, 80);
    // The code is spent: the same order again is refused.
    EXPECT_EQ(submit(h, applications("", R"([{"salesType":"1","salesKey":"1234567890123456"}])"),
                     {jpeg(64, 48), jpeg(64, 48)})["result"],
              "EC1");
}

// The server checks the holder again at submission, whatever the handset decided.
TEST_F(LeisureServiceTest, AnOrderForACardOfAnotherHolderIsRefused) {
    Handset h = signedIn();
    leisure_.setHolder(kCard, "王明", "350203199001015678");
    EXPECT_EQ(submit(h, applications(kCard), {jpeg(64, 48), jpeg(64, 48)})["result"], "EC1");
    EXPECT_EQ(submit(h, applications("3104000099999999"), {jpeg(64, 48), jpeg(64, 48)})["result"], "EC1");
}

}  // namespace
}  // namespace sandbox
