/*
 * Runs the leisure service behind a real loopback server and checks what a handset gets back. The
 * fixture puts an account service and the leisure service on one server; the account service turns
 * a request's session into a user and says which cards that user holds. Tests sign a handset in,
 * then make plain calls or upload an order: a list of applications as text, followed by the
 * picture parts. Spent codes, coupons, points and failed attempts live on in the services, so the
 * order of calls within a test decides the results.
 */
#include "sandbox/leisure_service.h"

#include <gtest/gtest.h>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "sandbox/account_service.h"
#include "sandbox/order_service.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::testKeys;

// The card that signedIn() links to the user. Tests that need a card the user does not hold use
// another number, such as 3104000099999999.
constexpr const char* kCard = "3104000012345678";

// A picture of one colour in the given size. Equal sizes give equal bytes, which lets a test
// compare a served photo with a second call of this function; different sizes let it tell two
// uploaded parts apart.
std::string jpeg(int w, int h) {
    auto image = pf::gfx::solidImage({static_cast<double>(w), static_cast<double>(h)}, {0.2, 0.4, 0.6, 1}).value();
    auto bytes = pf::gfx::encodeJpeg(image, 0.8).value();
    return std::string(bytes.begin(), bytes.end());
}

// googletest builds a new fixture object for each test, so a locked user or a spent coupon in one
// test's services does not reach the next.
class LeisureServiceTest : public ::testing::Test {
protected:
    // Both services are installed before the server starts. The user can be added afterwards
    // because sessions are looked up when a request arrives, not at installation.
    void SetUp() override {
        accounts_.install(server_);
        // The leisure service keeps no sessions of its own here: this callback asks the account
        // service who is calling.
        leisure_.install(server_, [this](const Received& r) { return accounts_.sessionUser(r.sessionId); });
        ASSERT_TRUE(server_.start().ok());
        user_ = accounts_.addUser("13800000001", "secret1");
    }
    // Uses EXPECT and not ASSERT because googletest's ASSERT macros return without a value and so
    // do not compile in a function that returns one. A failed sign-in is therefore reported, and
    // the test goes on.
    Handset signedIn() {
        Handset h{server_.port(), {}};
        EXPECT_EQ(h.signIn("13800000001", "secret1")["msg"]["result"], "OK");
        // Linking kCard is what makes cardsOf() return it. Without this step the identity check
        // and the orders that name kCard would fail for want of a card, not for the reason under
        // test.
        EXPECT_EQ(h.call("user.add.card", {{"userId", user_}, {"cardNo", kCard}, {"alias", "卡"}, {"defaultFlag", "1"}})
                      ["result"],
                  "OK");
        return h;
    }
    // Asks what a redeem code is worth. The salesType "1" is the same type that entry("1", ...)
    // puts into an order.
    static Json check(Handset& h, const std::string& code) {
        return h.call("yc.sale.code.check", {{"clazz", "LeisureCkCodeReq"}, {"salesCode", code}, {"salesType", "1"}});
    }
    // Builds the order's application list: the letter l, then a JSON array with one application.
    // The defaults describe set 201 with face 11 and no discount, and an empty cardNo asks for a
    // new card. The arguments are pasted in unescaped, so sales must already be a JSON array, such
    // as "[" + entry("2", "c1") + "]".
    static std::string applications(const std::string& cardNo, const std::string& sales = "[]",
                                    const std::string& face = "11", const std::string& set = "201") {
        return "l[{\"groupId\":\"" + set + "\",\"mobile\":\"13800000001\",\"name\":\"林小红\","
               "\"idNo\":\"690102199001011234\",\"cardNo\":\"" + cardNo + "\",\"photoType\":\"jpg\","
               "\"idType\":\"jpg\",\"cardPicId\":\"" + face + "\",\"salesArray\":" + sales + "}]";
    }
    // One discount for the sales array. Type 1 takes a redeem code as its key, type 2 a coupon's
    // id and type 5 the number of points to spend. The expiry and discount are sent empty, so the
    // outcome rests on the type and the key.
    static std::string entry(const std::string& type, const std::string& key) {
        return R"({"salesType":")" + type + R"(","salesKey":")" + key + R"(","salesExpire":"","discount":""})";
    }
    // The order of the parts matters: the first is the person's photo, later served as headPic,
    // and the second is the identity picture, whose width is recorded as idWidth. The outer cardNo
    // stays empty because the card is named inside the application.
    Json submit(Handset& h, const std::string& list, const std::vector<std::string>& parts) {
        return h.upload("yc.order.submit",
                        {{"clazz", "LeisureYcSbmt"}, {"userId", user_}, {"leisureYcObjStr", list}, {"cardNo", ""}},
                        parts);
    }

    // Members are destroyed in reverse order, so the server goes before the services installed on
    // it, and leisure_ goes before the accounts its callback reads.
    AccountService accounts_;
    LeisureService leisure_{{.cardsOf = [this](const std::string& user) { return accounts_.cardsOf(user); },
                             .redeemAttempts = 3}};
    OperatorServer server_{testKeys()};
    std::string user_;
};

// The sets on sale are served to a person who has not signed in (they browse them); everything else of the service
// wants a session. (The set list was refused without one, so a signed-out person saw no set.)
TEST_F(LeisureServiceTest, NobodySignedInBrowsesTheSetsAndIsRefusedTheRest) {
    Handset anonymous{server_.port(), {}};
    const Json browsed = anonymous.call("yearcard.group.list", {{"clazz", "CommonStr"}, {"str", ""}});
    EXPECT_EQ(browsed["result"], "OK");
    EXPECT_EQ(browsed["msg"]["sceneryGroupDtlList"].size(), 3u);
    EXPECT_EQ(anonymous.call("yc.card.face.select", {{"clazz", "CommonIdObj"}, {"id", ""}})["result"], "ERR_AUTH");
    EXPECT_EQ(anonymous.call("yc.sc.list", {{"clazz", "CommonIdStr"}, {"id", ""}, {"str", ""}})["result"], "ERR_AUTH");
    Handset h = signedIn();
    const Json sets = h.call("yearcard.group.list", {{"clazz", "CommonStr"}, {"str", ""}});
    ASSERT_EQ(sets["msg"]["sceneryGroupDtlList"].size(), 3u);
    // Set 203 is the one sold for a redeem code alone; the discount cases below refuse an order
    // for it that brings no code.
    EXPECT_EQ(h.call("yearcard.group.detail", {{"clazz", "CommonIdStr"}, {"id", "203"}, {"str", ""}})["msg"]["sellFlag"],
              "2");
    EXPECT_EQ(h.call("yc.card.face.select", {{"clazz", "CommonIdObj"}, {"id", user_}})["msg"]["cardFaceSelectDtlLst"]
                  .size(),
              2u);
    // Being signed in is not enough: asking with an id that is not the caller's gives EC7, a
    // different answer from the ERR_AUTH of a missing session.
    EXPECT_EQ(h.call("yc.card.face.select", {{"clazz", "CommonIdObj"}, {"id", "99999"}})["result"], "EC7");
}

TEST_F(LeisureServiceTest, RedeemCodesAreWorthTheirDiscountAndWrongOnesLockTheUserOut) {
    Handset h = signedIn();
    EXPECT_EQ(check(h, "1234567890123456")["msg"]["discount"], "98");
    EXPECT_EQ(check(h, "9999000011112222")["msg"]["discount"], "0");  // used up
    // With redeemAttempts at 3, all three wrong codes still answer FAIL and the lock shows on the
    // call after them. The used-up code above does not count as a wrong one, or the third try here
    // would already be locked out.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(check(h, "0000000000000000")["msg"]["respCode"], "FAIL");
    // This code was worth 98 at the start of the test, so the LOCK comes from the failed attempts
    // and not from the code.
    const Json locked = check(h, "1234567890123456");
    EXPECT_EQ(locked["msg"]["respCode"], "LOCK");
    EXPECT_FALSE(locked["msg"]["respDesc"].get<std::string>().empty());
}

TEST_F(LeisureServiceTest, TheIdentityCheckComparesWithTheCardsHolder) {
    Handset h = signedIn();
    // Sets whom the card belongs to. The checks below compare the name and identity number sent
    // with these two values.
    leisure_.setHolder(kCard, "王明", "690102199001015678");
    auto person = [&](const char* name, const char* idNo, const char* card) {
        return h.call("yc.user.info.check", {{"clazz", "UserBaseInfo"}, {"cardNo", card}, {"name", name},
                                             {"idNo", idNo}, {"mobile", "13800000001"}, {"userId", user_}})["result"];
    };
    EXPECT_EQ(person("王明", "690102199001015678", kCard), "OK");
    EXPECT_EQ(person("林小红", "690102199001011234", kCard), "EC1");
    EXPECT_EQ(person("王明", "690102199001015678", "3104000099999999"), "EC1");  // not the user's card
    EXPECT_EQ(h.call("old.card.check", {{"clazz", "CardCheckReq"}, {"userId", user_}, {"cardNo", kCard}})["msg"]["userName"],
              "王明");
}

TEST_F(LeisureServiceTest, AnOrderNeedsTheFramingAndTwoPictures) {
    Handset h = signedIn();
    EXPECT_EQ(submit(h, applications(""), {jpeg(64, 48)})["result"], "EC1");                  // one picture
    EXPECT_EQ(submit(h, applications(""), {jpeg(64, 48), "not a picture"})["result"], "EC1");  // not a JPEG
    EXPECT_EQ(submit(h, "[]", {jpeg(64, 48), jpeg(64, 48)})["result"], "EC1");                 // no "l" list
    // A code pays its application whole: on a new card without a face of its own.
    const Json order = submit(h, applications("", R"([{"salesType":"1","salesKey":"1234567890123456",)"
                                                  R"("salesExpire":"20271231","discount":""}])", ""),
                              {jpeg(64, 48), jpeg(80, 50)});
    // The set costs 98.00, the empty cardPicId adds no face cost, and the code is worth 98, so it
    // covers the application exactly.
    ASSERT_EQ(order["result"], "OK");
    EXPECT_EQ(order["msg"]["setsTotal"], "98.00");
    EXPECT_EQ(order["msg"]["materialTotal"], "0.00");
    EXPECT_EQ(order["msg"]["salesTotal"], "98.00");
    const auto sent = leisure_.submissions();
    // Refused orders are recorded too: three refusals and the accepted one make four. The list is
    // copied before the repeated order below, which is therefore not in it.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent[0].accepted);
    EXPECT_TRUE(sent[3].accepted);
    EXPECT_EQ(sent[3].parts, 2u);
    // The width of the second part, jpeg(80, 50); the first part is 64 wide, so a swap of the two
    // would show here.
    EXPECT_EQ(sent[3].idWidth, 80);
    // The code is spent: the same order again is refused.
    EXPECT_EQ(submit(h, applications("", R"([{"salesType":"1","salesKey":"1234567890123456"}])", ""),
                     {jpeg(64, 48), jpeg(64, 48)})["result"],
              "EC1");
}

// Each discount is checked as it was offered: a coupon the user holds, usable, not run out and used once; points
// within the user's and the order's limits; a redeem code that exists, goes alone and pays its application whole;
// a set sold for a code alone only with one; a face the service offers.
TEST_F(LeisureServiceTest, DiscountsAreCheckedWhenTheOrderComes) {
    Handset h = signedIn();
    struct Case {
        const char* what;
        std::string list;
        const char* result;
    };
    // The cases share one user and run from top to bottom, so their order matters. Refused orders
    // must use nothing up: c1 is refused twice over in one order and still pays later. The user
    // starts with 800 points: 500 go with the coupon, then 400 is more than the 300 left, and 300
    // is accepted.
    const Case cases[] = {
        {"a coupon of status 1", applications("", "[" + entry("2", "c2") + "]"), "EC1"},
        {"an expired coupon", applications("", "[" + entry("2", "c3") + "]"), "EC1"},
        {"a coupon nobody holds", applications("", "[" + entry("2", "c9") + "]"), "EC1"},
        {"a coupon of another type", applications("", "[" + entry("3", "c1") + "]"), "EC1"},
        {"a coupon twice", applications("", "[" + entry("2", "c1") + "," + entry("2", "c1") + "]"), "EC1"},
        {"points above the order's most", applications("", "[" + entry("5", "501") + "]"), "EC1"},
        {"points that are not a number", applications("", "[" + entry("5", "0x10") + "]"), "EC1"},
        {"a code with points", applications(kCard, "[" + entry("1", "1234567890123456") + "," + entry("5", "100") + "]",
                                            ""), "EC1"},
        {"a code worth less than the set and face", applications("", "[" + entry("1", "1234567890123456") + "]"),
         "EC1"},
        {"a code that does not exist", applications(kCard, "[" + entry("1", "0000000000000000") + "]", ""), "EC1"},
        {"a set for a code alone without one", applications("", "[]", "", "203"), "EC1"},
        {"a face nobody offers", applications("", "[]", "99"), "EC1"},
        {"the coupon and the most points", applications("", "[" + entry("2", "c1") + "," + entry("5", "500") + "]"),
         "OK"},
        {"the coupon once more", applications("", "[" + entry("2", "c1") + "]"), "EC1"},
        {"points beyond what is left", applications("", "[" + entry("5", "400") + "]"), "EC1"},
        {"what is left", applications("", "[" + entry("5", "300") + "]"), "OK"},
    };
    // Both pictures are valid in all cases, so the result depends on the list alone.
    for (const auto& c : cases)
        EXPECT_EQ(submit(h, c.list, {jpeg(64, 48), jpeg(64, 48)})["result"], c.result) << c.what;
    const Json discounts = h.call("yc.sc.list", {{"clazz", "UserBaseInfo"}, {"userId", user_}});
    // 800 - 500 - 300 = 0, so the refused orders took no points.
    EXPECT_EQ(discounts["msg"]["userScore"], "0");
    // The accepted order has turned the coupon's status to 1, the status for which the first case
    // is refused.
    EXPECT_EQ(discounts["msg"]["ycSalesCodeDtlLst"][0]["status"], "1");
}

// What the payment is sent with is kept with the order: its delivery, remark and postage, and the amount to pay
// becomes the order's with that postage; the photos sent and every set's and face's picture are served; the order
// list names no card for a new card.
TEST_F(LeisureServiceTest, ThePaymentsDeliveryIsKeptAndPricedAndThePicturesAreServed) {
    auto orders = std::make_shared<OrderService>(PaymentKeyPair{});
    // A second leisure service, this one given an order service, because the fixture's leisure_
    // has none. It joins the server that is already running, and the calls below need this
    // instance.
    LeisureService leisure({.cardsOf = [this](const std::string& user) { return accounts_.cardsOf(user); },
                            .orders = orders});
    auto userOf = [this](const Received& r) { return accounts_.sessionUser(r.sessionId); };
    orders->install(server_, userOf);
    leisure.install(server_, userOf);
    Handset h = signedIn();
    const Json order = h.upload("yc.order.submit",
                                {{"clazz", "LeisureYcSbmt"}, {"userId", user_},
                                 {"leisureYcObjStr", applications("", "[" + entry("2", "c1") + "]")}, {"cardNo", ""}},
                                {jpeg(64, 48), jpeg(80, 50)});
    ASSERT_EQ(order["result"], "OK");
    EXPECT_EQ(order["msg"]["transMoneyAll"], "108.00");
    EXPECT_EQ(order["msg"]["postage"], "0.00") << "the service centre's own pick-up";
    const std::string orderId = order["msg"]["orderId"];
    const Json paying = h.call("yc.order.pay", {{"clazz", "LeisureYcPayCheck"}, {"userId", user_},
                                                {"orderId", orderId}, {"payModule", "2"},
                                                {"logistAddr", "东澜省白湾市湖心区湖心南路1号"}, {"logistUser", "林小红"},
                                                {"contactTel", "13800000001"}, {"postage", "12.5"},
                                                {"remark", "周末送达"}});
    ASSERT_EQ(paying["result"], "OK");
    // 108.00 for the order plus the 12.5 postage sent with the payment call. The order list
    // further down must show the same sum, so the new amount is stored and not just answered.
    EXPECT_EQ(paying["msg"]["amount"], "120.50");
    const Json detail = h.call("yearcard.order.detail", {{"clazz", "CommonIdObj"}, {"id", orderId}});
    EXPECT_EQ(detail["msg"]["remark"], "周末送达");
    EXPECT_EQ(detail["msg"]["ogisticsAddress"], "东澜省白湾市湖心区湖心南路1号");
    EXPECT_EQ(detail["msg"]["postage"], "12.50");
    const Json list = h.call("yearcard.order.list", {{"clazz", "OrdLstReq"}, {"userId", user_}, {"pageNum", "0"}});
    ASSERT_EQ(list["msg"]["orderYearcardSmpList"].size(), 1u);
    EXPECT_EQ(list["msg"]["orderYearcardSmpList"][0]["transMoney"], "120.50");
    EXPECT_EQ(list["msg"]["orderYearcardSmpList"][0]["cardNo"], "");

    // The path comes without a leading slash, so the test adds one. The bytes served must equal
    // the first uploaded part.
    const std::string head = detail["msg"]["orderYearcardDtlList"][0]["headPic"];
    const auto photo = testing::getFrom(server_.port(), "/" + head);
    EXPECT_EQ(photo.status, 200) << head;
    EXPECT_EQ(photo.body, jpeg(64, 48));
    const Json sets = h.call("yearcard.group.list", {{"clazz", "CommonStr"}, {"str", ""}});
    for (const auto& set : sets["msg"]["sceneryGroupDtlList"]) {
        const auto picture = testing::getFrom(server_.port(), "/" + set["picUrl"].get<std::string>());
        EXPECT_EQ(picture.status, 200) << set["picUrl"];
        // Decoding the body shows that a real PNG came back, which the status alone would not.
        EXPECT_TRUE(pf::gfx::decodePng(pf::Bytes(picture.body.begin(), picture.body.end()))) << set["picUrl"];
    }
    const Json faces = h.call("yc.card.face.select", {{"clazz", "CommonIdObj"}, {"id", user_}});
    for (const auto& group : faces["msg"]["cardFaceSelectDtlLst"])
        for (const auto& face : group["cardLst"])
            EXPECT_EQ(testing::getFrom(server_.port(), "/" + face["picUrl"].get<std::string>()).status, 200)
                << face["picUrl"];
}

// The server checks the holder again at submission, whatever the handset decided.
TEST_F(LeisureServiceTest, AnOrderForACardOfAnotherHolderIsRefused) {
    Handset h = signedIn();
    leisure_.setHolder(kCard, "王明", "690102199001015678");
    // The application carries 林小红 and her identity number, while the card is now held by 王明. The
    // next order fails for another reason: its card is not linked to the user.
    EXPECT_EQ(submit(h, applications(kCard), {jpeg(64, 48), jpeg(64, 48)})["result"], "EC1");
    EXPECT_EQ(submit(h, applications("3104000099999999"), {jpeg(64, 48), jpeg(64, 48)})["result"], "EC1");
}

}  // namespace
}  // namespace sandbox
