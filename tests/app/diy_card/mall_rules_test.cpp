// The mall's rules and what its own parsers read: delivery, the quantity against the stock, the order form's
// totals, the order's required values, the status texts, and the parameter objects as the server receives them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/diy_card/MallMethods.h"
#include "support/environment_fixture.h"

namespace Townpass::diy_card {
namespace {

// Wraps a body in the envelope of a successful reply, so a refusal seen in a parser test comes
// from the content of "msg" and not from the result code.
Reply replyOf(const JSON& msg) { return Reply(JSON{{"result", "OK"}, {"resultMsg", ""}, {"msg", msg}}); }

// Lists the keys in the order the JSON iterates them. The expected lists below are not
// alphabetical, so a JSON type that sorts its keys would fail these comparisons.
std::vector<std::string> keysOf(const Parameters& p) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : p.json().items()) keys.push_back(key);
    return keys;
}

// The card's own postage (8) and the default fare (10) differ on purpose, so a fee taken from the
// wrong one shows. Type "0" has no fee, "2" takes the card's postage, and "1" and "3" fall to the
// default fare; an empty express name reads as 快递.
TEST(MallRules, DeliveryByPostType) {
    CardProduct card;
    card.cardPost = "8";
    card.defaultFare = "10";
    const struct {
        const char* postType;
        const char* express;
        const char* name;
        const char* fee;
    } cases[] = {{"0", "顺丰", "包邮", ""}, {"2", "顺丰", "顺丰:￥", "8"}, {"1", "", "快递:￥", "10"}, {"3", "", "快递:￥", "10"}};
    for (const auto& c : cases) {
        card.postType = c.postType;
        const DeliveryTerms terms = deliveryTerms(card, c.express);
        EXPECT_EQ(terms.name, c.name) << c.postType;
        EXPECT_EQ(terms.fee, c.fee) << c.postType;
    }
    // The form needs an amount it can add up, so free delivery is "0.00" here, where the delivery
    // terms give an empty fee. The other two types pass their source text through unformatted.
    EXPECT_EQ(formPostage("0", "8", "10"), "0.00");
    EXPECT_EQ(formPostage("2", "8", "10"), "8");
    EXPECT_EQ(formPostage("1", "8", "10"), "10");
}

// The quantity never exceeds the stock: plus stops at it, and a stock that is not a number of at least 1 sells
// nothing more (the original grew without bound past "0", "" or a stock below the count).
TEST(MallRules, TheQuantityNeverExceedsTheStock) {
    // An empty next means plus is refused. A count already above the stock, 5 of 3, is refused too
    // and not cut down to 3.
    const struct {
        long quantity;
        const char* stock;
        std::optional<long> next;
    } cases[] = {{1, "3", 2}, {2, "3", 3}, {3, "3", std::nullopt}, {5, "3", std::nullopt},
                 {1, "0", std::nullopt}, {1, "", std::nullopt}, {1, "x", std::nullopt}, {1, "-2", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(quantityAfterPlus(c.quantity, c.stock), c.next) << c.quantity << " of " << c.stock;
    // Minus has a floor of 1, and a count already below it is raised: 0 gives 1.
    EXPECT_EQ(quantityAfterMinus(3), 2);
    EXPECT_EQ(quantityAfterMinus(1), 1);
    EXPECT_EQ(quantityAfterMinus(0), 1);
}

// Card and top-up are multiplied by the quantity, the postage is added once: (20 + 50) x 3 + 10 =
// 220.
TEST(MallRules, TotalsCountThePostageOnceAndTheCardAndTopUpPerCard) {
    const OrderTotals t = orderTotals("20", "3", "50", "10");
    EXPECT_EQ(t.cardLine, "卡￥20x3");
    EXPECT_EQ(t.topupLine, "充值￥50.00x3");
    EXPECT_EQ(t.postageLine, "快递￥10.00");
    EXPECT_EQ(t.total, "￥220.00");
    // The same sum without the currency sign, the form in which an order carries its total price.
    EXPECT_EQ(t.totalAmount(), "220.00");
    // An empty top-up and an empty postage count as zero, so only 15 x 1 remains.
    EXPECT_EQ(orderTotals("15", "1", "", "").total, "￥15.00");
}

TEST(MallRules, ADesignFromATemplateNotBoughtCostsTheTemplateToo) {
    // The template's cost is added only while its id is not among the bought ones: 30 + 5.00 gives
    // "35.00". With nothing to add, the price comes back as its own text, "30" and not "30.00".
    const pf::Dict reference{{"id", "d2"}, {"productCost", "5.00"}};
    EXPECT_EQ(diyCardPrice("30", std::nullopt, {}), "30");
    EXPECT_EQ(diyCardPrice("30", reference, {}), "35.00");
    EXPECT_EQ(diyCardPrice("30", reference, {"d2"}), "30");
}

// An order lacking a value it must carry is refused with a message before anything is sent (the original crashed
// building the request).
TEST(MallRules, AnOrderNeedsItsReceiverPhoneStreetAndAQuantity) {
    const DeliveryAddress full{.contact = "林小红",
                               .mobileNo = "13800000001",
                               .provinceName = "东澜省",
                               .cityName = "白湾市",
                               .districtName = "湖心区",
                               .address = "湖心南路1号"};
    // (20 + 50) x 2 + 8 = 148, the total the delivery must carry unchanged as "148.00".
    const OrderTotals t = orderTotals("20", "2", "50", "8");
    auto ok = orderDelivery(full, "8", "2", "50", t, "");
    ASSERT_TRUE(ok.ok());
    // Province, city and street joined as they are, without the district the form shows (it was sent with it).
    EXPECT_EQ(ok.value().receiveAddr, "东澜省白湾市湖心南路1号") << "no district";
    EXPECT_EQ(ok.value().totalPrice, "148.00");
    // Each round blanks one field through a member pointer on a fresh copy of the full address, so
    // every refusal is due to that field alone. All three share one message.
    for (auto missing : {&DeliveryAddress::contact, &DeliveryAddress::mobileNo, &DeliveryAddress::address}) {
        DeliveryAddress address = full;
        address.*missing = "";
        auto refused = orderDelivery(address, "8", "2", "50", t, "");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, kSetAddressText);
    }
    // The address is complete here, so the refusal can only come from the quantity text "0"; the
    // totals still hold those of two cards.
    EXPECT_EQ(orderDelivery(full, "8", "0", "50", t, "").error().message, kBadQuantityText);
}

TEST(MallRules, StatusTexts) {
    // The last pair is a code with no text of its own: it gives an empty string, not an error.
    const std::pair<const char*, const char*> texts[] = {{"1", "等待付款"}, {"2", "已付款"}, {"3", "交易已完成"},
                                                         {"4", "已评论"},   {"5", "已关闭"}, {"11", "用户取消"},
                                                         {"12", "过期关闭"}, {"9", ""}};
    for (const auto& [code, text] : texts) EXPECT_EQ(orderStatusWithOrderCode(code), text) << code;
    CardOrderRecord o;
    // The audit flag counts only while the public flag is "1". The last check leaves the audit at
    // "0" and still expects 未公开, not 审核中.
    o.publicFlag = "1";
    o.auditFlag = "1";
    EXPECT_EQ(publicStatusText(o), "已公开");
    o.auditFlag = "0";
    EXPECT_EQ(publicStatusText(o), "审核中");
    o.publicFlag = "0";
    EXPECT_EQ(publicStatusText(o), "未公开");
}

// The parameters name the device and the user: they need the application's environment.
class MallParameters : public testing_support::EnvironmentFixture {};

TEST_F(MallParameters, EachObjectHasItsFieldsInTheServersOrder) {
    EXPECT_EQ(keysOf(CardMallHome::parameters({"price", "2", 1})),
              (std::vector<std::string>{"uuid", "clazz", "userId", "sorting", "pageIndex", "cardType"}));
    // The page index is a number in the request but travels as text.
    EXPECT_EQ(CardMallHome::parameters({"", "", 3}).json()["pageIndex"], "3");
    EXPECT_EQ(keysOf(CardDetailQuery::parameters({"c1"})), (std::vector<std::string>{"uuid", "clazz", "userId", "id"}));
    EXPECT_EQ(keysOf(CardOrderStatus::parameters({"NO1"})), (std::vector<std::string>{"uuid", "clazz", "id", "str"}));
    // A request with nothing filled in still yields every key, so a field without a value is sent
    // and not dropped.
    EXPECT_EQ(keysOf(MallOrderSubmit::parameters({})),
              (std::vector<std::string>{"uuid", "clazz", "userId", "cardId", "cardPicId", "msg", "postage", "quantity",
                                        "receiveAddr", "receiveName", "receivePhone", "topupPrice", "totalPrice"}));
    EXPECT_EQ(keysOf(DiyOrderSubmit::parameters({})),
              (std::vector<std::string>{"uuid", "clazz", "cardPrice", "descr", "fileType", "picType", "postage",
                                        "productPrice", "publicFlag", "msg", "quantity", "receiveAddr", "receiveName",
                                        "receivePhone", "referenceId", "title", "topupPrice", "totalPrice", "userId"}));
    // The order of the parts matters: the picture first, the design file second, with nothing in
    // the parts themselves to tell them apart.
    DiyOrderSubmit::Request diy;
    diy.jpeg = {1, 2};
    diy.design = {3};
    EXPECT_EQ(DiyOrderSubmit::parts(diy), (std::vector<pf::Bytes>{{1, 2}, {3}}));
}

TEST(MallParsers, WhatEachParserReads) {
    // The list mixes an object with a bare string; the stray entry must not fail the whole page.
    auto page = CardMallHome::parse(replyOf({{"cardLst", JSON::array({JSON{{"id", "c1"}, {"name", "城市卡"}}, "x"})}}));
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().size(), 1u) << "an entry that is not an object is skipped";
    EXPECT_EQ(page.value()[0].name, "城市卡");
    // A missing card list is an empty page, not an error.
    EXPECT_TRUE(CardMallHome::parse(replyOf(JSON::object())).value().empty());

    // The empty piece between the two commas in the top-up text is dropped, leaving two amounts to
    // choose from.
    auto card = CardDetailQuery::parse(replyOf({{"name", "城市卡"}, {"amount", "3"}, {"topup", "50,,100"},
                                                {"cardPicLst", JSON::array({JSON{{"id", "f1"}, {"title", "海湾"}}})}}));
    ASSERT_TRUE(card.ok());
    EXPECT_EQ(card.value().faces.at(0).title, "海湾");
    EXPECT_EQ(card.value().topUpAmounts(), (std::vector<std::string>{"50", "100"}));

    // Two layers are read here: the parse succeeds, and the optional inside it is empty. Having no
    // default address is therefore an ordinary answer, and callers must test both layers, as the
    // next case does.
    EXPECT_FALSE(DefaultAddressQuery::parse(replyOf(JSON::object())).value()) << "no default address";
    auto address = DefaultAddressQuery::parse(replyOf({{"contact", "林小红"}, {"postage", "10.00"}}));
    ASSERT_TRUE(address.ok() && address.value());
    EXPECT_EQ(address.value()->postage, "10.00");
    EXPECT_EQ(address.value()->contact, "林小红");

    // The order number alone is not enough to accept an order. The design order below has its id
    // as well, and its make flag "2" is what marks it as a design.
    EXPECT_FALSE(MallOrderSubmit::parse(replyOf({{"orderNo", "NO1"}})).ok()) << "an order without its id";
    auto order = DiyOrderSubmit::parse(replyOf({{"id", "M1"}, {"orderNo", "NO1"}, {"makeFlag", "2"}, {"msg", "快"}}));
    ASSERT_TRUE(order.ok());
    EXPECT_TRUE(order.value().isDiy());
    EXPECT_EQ(order.value().msg, std::optional<std::string>("快"));

    // Unlike a missing card list, a missing order status is an error, so it cannot be taken for a
    // status.
    EXPECT_FALSE(CardOrderStatus::parse(replyOf(JSON::object())).ok());
    EXPECT_EQ(CardOrderStatus::parse(replyOf({{"orderStatus", "2"}})).value(), "2");

    auto base = CardMallBase::parse(replyOf({{"cardTypeLst", JSON::array({JSON{{"name", "普通卡"}, {"code", "1"}}})},
                                             {"cardDiyPrice", "30"}}));
    ASSERT_TRUE(base.ok());
    EXPECT_EQ(base.value().cardTypes.at(0), (NameCode{"普通卡", "1"}));
    EXPECT_EQ(base.value().cardDiyPrice, std::optional<std::string>("30"));
    // The express name was not in the reply and stays an empty optional, so "not given" can be
    // told from an empty name.
    EXPECT_FALSE(base.value().expressName);
}

}  // namespace
}  // namespace Townpass::diy_card
