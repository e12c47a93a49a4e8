// The sandbox's card mall: the base information, the cards in pages by type and sort, a card's detail with its
// stock, and orders priced by the server (a total that is not the server's is refused), taken from the stock,
// payable through the order service and paid only by the payment service's notice.
#include "sandbox/mall_service.h"

#include <gtest/gtest.h>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "sandbox/account_service.h"
#include "sandbox/design_service.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::testKeys;

// The picture part of a design order. Its content is not compared anywhere, so one fixed size is
// enough.
std::string jpeg() {
    auto image = pf::gfx::solidImage({64, 40}, {0.2, 0.4, 0.6, 1}).value();
    auto bytes = pf::gfx::encodeJpeg(image, 0.8).value();
    return std::string(bytes.begin(), bytes.end());
}

// The order and mall services are held by pointer because they can be built only after SetUp has
// made the payment keys and checked them.
class MallServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto keys = PaymentKeyPair::make(1024);
        ASSERT_TRUE(keys.ok());
        // The mall is built on the order service, so orders_ comes first here and is declared
        // first below, which also means that mall_ is destroyed before it.
        orders_ = std::make_unique<OrderService>(keys.value());
        // productCost tells the mall what a design template costs; the orders that refer to
        // template d2 are priced through it.
        mall_ = std::make_unique<MallService>(*orders_, &DesignService::productCost);
        accounts_.install(server_);
        // One lookup serves both services, so an order made in the mall belongs to the same user
        // when it is paid.
        auto userOf = [this](const Received& r) { return accounts_.sessionUser(r.sessionId); };
        orders_->install(server_, userOf);
        mall_->install(server_, userOf);
        ASSERT_TRUE(server_.start().ok());
        user_ = accounts_.addUser("13800000001", "secret1");
    }
    Handset signedIn() {
        Handset h{server_.port(), {}};
        EXPECT_EQ(h.signIn("13800000001", "secret1")["msg"]["result"], "OK");
        return h;
    }
    // A mall order of card c1 (price 20, own postage 8) with the given quantity, top-up and total.
    static Json mallOrder(Handset& h, const std::string& quantity, const std::string& topup, const std::string& total,
                          const std::string& face = "f1") {
        // The server expects quantity x (price + top-up) + postage. Two cards with a top-up of 50
        // make 2 x (20 + 50) + 8 = 148.00; one card with an empty top-up makes 20 + 8 = 28.00. The
        // total is passed in separately so that a test can send a wrong one.
        return h.call("card.mall.order.submit",
                      {{"clazz", "CardMallSbmt"}, {"cardId", "c1"}, {"cardPicId", face}, {"msg", "请尽快发货"},
                       {"postage", "8"}, {"quantity", quantity}, {"receiveAddr", "东澜省白湾市湖心南路1号"},
                       {"receiveName", "林小红"}, {"receivePhone", "13800000001"}, {"topupPrice", topup},
                       {"totalPrice", total}});
    }
    // Orders two cards at 30 with 10.00 postage: 2 x 30 + 10 = 70.00. A template's cost is added
    // per card, so d2 at 5.00 makes 2 x 35 + 10 = 80.00. The productPrice is sent as 0 even then,
    // so the cost has to come from the server.
    Json diyOrder(Handset& h, const std::string& reference, const std::string& total,
                  std::vector<std::string> parts = {}) {
        // No parts means a valid picture followed by a design file. A test of bad parts passes
        // both itself.
        if (parts.empty()) parts = {jpeg(), "design"};
        return h.upload("card.diy.submit",
                        {{"clazz", "CardDiySbmt"}, {"cardPrice", "30"}, {"postage", "10.00"}, {"productPrice", "0"},
                         {"publicFlag", "0"}, {"quantity", "2"}, {"receiveAddr", "东澜省白湾市湖心南路1号"},
                         {"receiveName", "林小红"}, {"receivePhone", "13800000001"}, {"referenceId", reference},
                         {"title", ""}, {"topupPrice", ""}, {"totalPrice", total}, {"userId", user_}},
                        parts);
    }

    AccountService accounts_;
    std::unique_ptr<OrderService> orders_;
    std::unique_ptr<MallService> mall_;
    OperatorServer server_{testKeys()};
    std::string user_;
};

TEST_F(MallServiceTest, TheBaseInformationNamesTypesSortsAndPrices) {
    Handset h{server_.port(), {}};
    const Json base = h.call("card.mall.base", {{"clazz", "CommonIdObj"}, {"id", ""}});
    EXPECT_EQ(base["msg"]["cardTypeLst"][0]["code"], "1");
    EXPECT_EQ(base["msg"]["sortLst"][0]["code"], "price");
    EXPECT_EQ(base["msg"]["cardDiyPrice"], "30");
    // The empty item between 100 and 200 belongs to the expected text, so a reader of this list
    // has to cope with blanks.
    EXPECT_EQ(h.call("card.diy.detail", {{"clazz", "CommonIdObj"}, {"id", ""}})["msg"]["topupPrice"], "50,100,,200");
}

TEST_F(MallServiceTest, CardsComeInPagesByTypeAndSort) {
    Handset h{server_.port(), {}};
    // Returns the card ids of one page in the order they were served. Pages count from 0, and an
    // empty type or sorting means no filter or the default order.
    auto page = [&](const std::string& index, const std::string& type, const std::string& sorting) {
        std::vector<std::string> ids;
        const Json reply = h.call("card.mall.home", {{"clazz", "CardObj"}, {"sorting", sorting},
                                                     {"pageIndex", index}, {"cardType", type}});
        for (const auto& c : reply["msg"]["cardLst"]) ids.push_back(c["id"]);
        return ids;
    };
    // A page holds more than a screen shows: every card at once.
    EXPECT_EQ(page("0", "", ""), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6"}));
    // A page past the end is an empty list, not an error.
    EXPECT_TRUE(page("1", "", "").empty());
    // With four to a page the six cards split into four and two, and page 2 is empty.
    mall_->setPageSize(4);
    EXPECT_EQ(page("0", "", ""), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    EXPECT_EQ(page("1", "", ""), (std::vector<std::string>{"c5", "c6"}));
    EXPECT_TRUE(page("2", "", "").empty());
    // The type is applied before the cut into pages: c5 stands on the second unfiltered page, yet
    // is on the first page here.
    EXPECT_EQ(page("0", "2", ""), (std::vector<std::string>{"c3", "c5"}));
    // Sorting also comes before the cut: c6 moves up from the second page.
    EXPECT_EQ(page("0", "", "price"), (std::vector<std::string>{"c4", "c2", "c1", "c6"}));
}

// The watch is an item under the operator configuration's "watchId" ("1001"): its detail answers (the band
// module's 购买手表 opened "卡片不存在" before), and the mall's pages do not list it.
TEST_F(MallServiceTest, TheWatchIsSoldUnderItsIdAndNotListed) {
    Handset h{server_.port(), {}};
    const Json reply = h.call("card.detail", {{"clazz", "CommonIdUserId"}, {"id", "1001"}});
    EXPECT_EQ(reply["msg"]["name"], "乐途通智能手表");
    // At the default page size the first page holds all the cards; the later two are asked for as
    // well, in case the watch were put after them.
    for (const char* index : {"0", "1", "2"}) {
        const Json home = h.call("card.mall.home", {{"clazz", "CardObj"}, {"sorting", ""}, {"pageIndex", index},
                                                    {"cardType", ""}});
        for (const auto& c : home["msg"]["cardLst"]) EXPECT_NE(c["id"], "1001");
    }
}

TEST_F(MallServiceTest, ADetailCarriesFacesStockAndItsPictureIsServed) {
    Handset h{server_.port(), {}};
    const Json card = h.call("card.detail", {{"clazz", "CommonIdUserId"}, {"id", "c1"}})["msg"];
    // The amount is the stock, the same 5 that stockOf("c1") gives before an order.
    EXPECT_EQ(card["amount"], "5");
    EXPECT_EQ(card["cardPicLst"][1]["title"], "古城");
    EXPECT_EQ(h.call("card.detail", {{"clazz", "CommonIdUserId"}, {"id", "nope"}})["result"], "ERR_CARD");
    const auto picture = testing::getFrom(server_.port(), "/" + std::string(card["cardPicLst"][0]["picUrl"]));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/png");
}

// The order's price is the server's: a total the handset worked out otherwise is refused, and nothing is sold.
TEST_F(MallServiceTest, AMallOrderIsPricedByTheServerAndTakesItsCardsFromTheStock) {
    Handset h = signedIn();
    // Four refusals follow, each for its own reason. The right total here would be 148.00.
    EXPECT_EQ(mallOrder(h, "2", "50", "1.00")["result"], "ERR_AMOUNT");
    // With a top-up of 60 the total would be 168.00, so the 148.00 sent is wrong too; the answer
    // names the top-up because that is checked before the total.
    EXPECT_EQ(mallOrder(h, "2", "60", "148.00")["result"], "ERR_TOPUP") << "a top-up the card does not offer";
    // 6 x 20 + 8 = 128.00 is the right total, so just the stock of 5 stands in the way.
    EXPECT_EQ(mallOrder(h, "6", "", "128.00")["result"], "ERR_STOCK");
    EXPECT_EQ(mallOrder(h, "2", "50", "148.00", "f9")["result"], "ERR_CARD");
    // None of the refused orders may have taken cards.
    EXPECT_EQ(mall_->stockOf("c1"), 5);
    const Json order = mallOrder(h, "2", "50", "148.00");
    ASSERT_EQ(order["result"], "OK");
    EXPECT_EQ(order["msg"]["totalPrice"], "148.00");
    EXPECT_EQ(order["msg"]["cardTitle"], "城市风光卡(海湾)");
    EXPECT_EQ(order["msg"]["orderStatus"], "1");
    EXPECT_EQ(mall_->stockOf("c1"), 3);
    // One order in the list means the refusals left nothing behind in the order service either.
    ASSERT_EQ(orders_->orders(user_).size(), 1u);
    EXPECT_EQ(orders_->orders(user_)[0].amount, "148.00");
}

TEST_F(MallServiceTest, AnOrderIsPaidOnlyByThePaymentServicesNotice) {
    Handset h = signedIn();
    // An order has two identifiers: the orderNo finds it and names it in the payment notice, while
    // the orderId is what the payment check takes.
    const std::string orderNo = mallOrder(h, "1", "", "28.00")["msg"]["orderNo"];
    const std::string orderId = orders_->orders(user_)[0].orderId;
    // Asks the server again at each call, so the checks below see the status of that moment.
    auto status = [&] { return h.call("order.card.buy.seach", {{"clazz", "CommonIdStr"}, {"str", orderNo}})["msg"]["orderStatus"]; };
    EXPECT_EQ(h.call("order.card.buy.check", {{"clazz", "CardPayCheck"}, {"orderId", orderId}, {"paymentModule", "2"}})
                  ["result"],
              "OK");
    EXPECT_EQ(status(), "1") << "handing out the payment data pays nothing";
    EXPECT_TRUE(orders_->notifyPaid(orderNo));
    EXPECT_EQ(status(), "2");
    Handset stranger{server_.port(), {}};
    EXPECT_EQ(stranger.call("order.card.buy.seach", {{"clazz", "CommonIdStr"}, {"str", orderNo}})["result"], "ERR_AUTH");
}

TEST_F(MallServiceTest, ADesignOrderNeedsAPictureAndAFileAndPaysForItsTemplateUntilPaid) {
    Handset h = signedIn();
    EXPECT_EQ(diyOrder(h, "", "70.00", {"not a jpeg", "design"})["result"], "ERR_FILE");
    EXPECT_EQ(diyOrder(h, "", "70.00", {jpeg(), ""})["result"], "ERR_FILE");
    // 70.00 leaves out the template's 5.00 for each of the two cards.
    EXPECT_EQ(diyOrder(h, "d2", "70.00")["result"], "ERR_AMOUNT") << "the template's cost is charged";
    const Json order = diyOrder(h, "d2", "80.00");
    ASSERT_EQ(order["result"], "OK");
    EXPECT_EQ(order["msg"]["makeFlag"], "2");
    EXPECT_EQ(order["msg"]["referCost"], "5.00");
    // The notice marks the first order as paid. Until then the same user would be charged for d2
    // again.
    ASSERT_TRUE(orders_->notifyPaid(order["msg"]["orderNo"]));
    EXPECT_EQ(diyOrder(h, "d2", "70.00")["result"], "OK") << "a template paid for is not charged again";
    // An unknown template is refused and not priced as free, although 70.00 is the right total
    // without one.
    EXPECT_EQ(diyOrder(h, "nope", "70.00")["result"], "ERR_REF");
}

TEST_F(MallServiceTest, OrdersNeedASignedInUserAndEveryDeliveryValue) {
    Handset visitor{server_.port(), {}};
    // The total is right, so the missing session is the reason for the refusal.
    EXPECT_EQ(mallOrder(visitor, "1", "", "28.00")["result"], "ERR_AUTH");
    Handset h = signedIn();
    // Leaves out the receiver's address, name and phone. The total is again right, so the answer
    // is about the missing values.
    EXPECT_EQ(h.call("card.mall.order.submit", {{"clazz", "CardMallSbmt"}, {"cardId", "c1"}, {"cardPicId", "f1"},
                                                {"postage", "8"}, {"quantity", "1"}, {"totalPrice", "28.00"}})["result"],
              "ERR_PARAM");
}

TEST_F(MallServiceTest, TheDefaultAddressCarriesItsPostage) {
    Handset h = signedIn();
    // Without a stored address the reply simply has no contact field.
    EXPECT_FALSE(h.call("user.get.default.addr", {{"clazz", "CommonIdObj"}, {"id", user_}})["msg"].contains("contact"));
    accounts_.addAddress(user_, {{"contact", "林小红"}, {"mobileNo", "13800000001"}, {"address", "湖心南路1号"},
                                 {"isDefault", "1"}});
    const Json address = h.call("user.get.default.addr", {{"clazz", "CommonIdObj"}, {"id", user_}})["msg"];
    EXPECT_EQ(address["contact"], "林小红");
    // The address was stored without a postage, so the service adds it when it answers.
    EXPECT_EQ(address["postage"], "10.00");
}

}  // namespace
}  // namespace sandbox
