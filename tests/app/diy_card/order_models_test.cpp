// What the order form and an order's confirmation show, from the facts they are given: the price and postage
// rules, the address lines, the publication block, the amounts in fen, the buttons and the labels.
#include <gtest/gtest.h>

#include "app/diy_card/OrderModels.h"

namespace Townpass::diy_card {
namespace {

// A given name is shown as it is, nullopt lets the setting's name through, and an empty name with
// no setting falls back to 快递.
MallBaseInfo base(std::optional<std::string> expressName = "城市速递") {
    MallBaseInfo b;
    b.cardDiyPrice = "30";
    b.expressName = std::move(expressName);
    return b;
}
// The "12" is the default fare, expected for a mall card of post type "1" and for a design whose
// address brings no postage.
const TopupInfo kTopups{"50,100", "12", {}};
const DeliveryAddress kAddress{.contact = "林小红",
                               .mobileNo = "13800000001",
                               .provinceName = "东澜省",
                               .cityName = "白湾市",
                               .districtName = "湖心区",
                               .address = "湖心南路1号",
                               .postage = "10.00"};

// Three cards with a top-up of 50 each make 3 × (20 + 50) = 210 before postage. The address has
// its own 10.00, yet no mall card case expects it: the post type decides, "2" taking mallPostFee,
// "1" the default fare, and "0" or an empty type nothing.
OrderFormFacts mallCard(const std::string& postType) {
    OrderFormFacts f;
    f.isFromMall = true;
    f.cardName = "城市风光卡(海湾)";
    f.mallCardPrice = "20";
    f.mallPostType = postType;
    f.mallPostFee = "8";
    f.base = base();
    f.topupInfo = kTopups;
    f.quantity = "3";
    f.topup = "50";
    f.address = kAddress;
    return f;
}
// No address, top-up or template, and still ready: one card costs 30 + 12 = 42.00. The cases add
// the facts they are about.
OrderFormFacts design() {
    OrderFormFacts f;
    f.base = base();
    f.topupInfo = kTopups;
    f.quantity = "1";
    return f;
}

TEST(OrderFormModel, PriceAndPostageAndTotals) {
    // The template's cost goes onto the card price, 30 + 5 = 35.00, until its id is among the
    // bought ones.
    const pf::Dict reference{{"id", "d2"}, {"productCost", "5"}};
    struct Case {
        const char* what;
        OrderFormFacts facts;
        const char* price;
        const char* postage;
        const char* delivery;
        const char* total;
    };
    // Takes the facts by value, so a change stays within its own row.
    auto with = [](OrderFormFacts f, auto change) {
        change(f);
        return f;
    };
    // Price and postage taken from the facts keep their text (20, 8, 10.00), while the price with
    // a template and the total get two decimals. Price and top-up count once per card, postage
    // once per order: 3 × (30 + 50) + 10 = 250.00. In the last row 3 × (0.1 + 0.2) must come to
    // exactly 0.90.
    const Case cases[] = {
        {"mall card, its own postage", mallCard("2"), "20", "8", "城市速递:8元", "￥218.00"},
        {"mall card, the default fare", mallCard("1"), "20", "12", "城市速递:12元", "￥222.00"},
        {"mall card, free delivery", mallCard("0"), "20", "0.00", "城市速递:0.00元", "￥210.00"},
        {"mall card, no post type", mallCard(""), "20", "0.00", "城市速递:0.00元", "￥210.00"},
        {"design, the default fare", design(), "30", "12", "城市速递:12元", "￥42.00"},
        {"design, the address's postage", with(design(), [](auto& f) { f.address = kAddress; }), "30", "10.00",
         "城市速递:10.00元", "￥40.00"},
        // Mended: an address picked from the list (whose entries carry no postage) made the design's delivery free,
        // where the same address as the default cost its postage.
        {"design, an address without a postage of its own",
         with(design(), [](auto& f) { f.address = kAddress, f.address->postage.clear(); }), "30", "12", "城市速递:12元",
         "￥42.00"},
        {"template not bought", with(design(), [&](auto& f) { f.reference = reference; }), "35.00", "12",
         "城市速递:12元", "￥47.00"},
        {"template bought", with(design(), [&](auto& f) { f.reference = reference, f.bought = {"d2"}; }), "30", "12",
         "城市速递:12元", "￥42.00"},
        {"delivery named by the setting", with(design(), [](auto& f) { f.base = base(std::nullopt), f.expressSetting = "顺丰"; }),
         "30", "12", "顺丰:12元", "￥42.00"},
        {"delivery named by nobody", with(design(), [](auto& f) { f.base = base(""); }), "30", "12", "快递:12元",
         "￥42.00"},
        {"per-card amounts", with(design(), [](auto& f) { f.quantity = "3", f.topup = "50", f.address = kAddress; }),
         "30", "10.00", "城市速递:10.00元", "￥250.00"},
        {"cents add exactly", with(mallCard("0"), [](auto& f) { f.mallCardPrice = "0.1", f.topup = "0.2"; }), "0.1",
         "0.00", "城市速递:0.00元", "￥0.90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OrderFormModel m = orderFormModel(c.facts);
        ASSERT_TRUE(m.ready);
        EXPECT_EQ(m.cardPrice, c.price);
        EXPECT_EQ(m.postage, c.postage);
        EXPECT_EQ(m.deliveryLine, c.delivery);
        EXPECT_EQ(m.totals.total, c.total);
        // Ties the fen to the text above: the first row gives 2000 × 3 + 5000 × 3 + 800 = 21800,
        // shown as ￥218.00. std::stoll throws on text that is no number, so every row needs a
        // numeric quantity.
        EXPECT_EQ(m.totals.totalFen, m.cardFen * std::stoll(c.facts.quantity) + m.topupFen * std::stoll(c.facts.quantity) +
                                         m.postageFen);
    }
}

// Without the stored base information or default fare the form shows the card only (and offers no submit).
TEST(OrderFormModel, UntilTheMallIsKnownOnlyTheCardShows) {
    // Each fact is taken away on its own, since either one missing is enough to hold the form
    // back.
    for (const bool baseMissing : {true, false}) {
        OrderFormFacts f = design();
        if (baseMissing) f.base.reset();
        else f.topupInfo.reset();
        const OrderFormModel m = orderFormModel(f);
        EXPECT_FALSE(m.ready);
        EXPECT_EQ(m.cardName, "我的定制卡");
        // Empty even in the round where the base information, and with it the price of 30, is
        // still there.
        EXPECT_EQ(m.cardPrice, "");
        EXPECT_EQ(m.totals.total, "");
    }
}

TEST(OrderFormModel, AddressLinesKeepTheDistrict) {
    const OrderFormModel shown = orderFormModel(mallCard("2"));
    ASSERT_TRUE(shown.address);
    EXPECT_EQ(shown.address->name, "林小红");
    EXPECT_EQ(shown.address->phone, "13800000001");
    // Province, city and district are joined without separators; the street stays a line of its
    // own.
    EXPECT_EQ(shown.address->region, "东澜省白湾市湖心区");
    EXPECT_EQ(shown.address->street, "湖心南路1号");
    EXPECT_FALSE(orderFormModel(design()).address) << "none chosen: the hint to set one";
}

TEST(OrderFormModel, ThePublicationBlock) {
    const pf::Dict reference{{"id", "d2"}, {"productCost", "5"}};
    // The block shows only for a design that comes neither from the mall nor from a template, and
    // the price options need publishing as well. Title and choice are worked out even while the
    // block is hidden, as the mall card row shows.
    struct Case {
        const char* what;
        bool fromMall, withTemplate, publishing, freePublic;
        std::optional<std::string> price;
        bool shows, options;
        const char* title;
        bool priceChosen;
    } cases[] = {
        {"a mall card", true, false, true, false, "20", false, false, "我要收费(20元)", true},
        {"a design from a template", false, true, true, false, std::nullopt, false, false, "我要收费", false},
        {"an own design, not published", false, false, false, false, std::nullopt, true, false, "我要收费", false},
        {"published, no price yet", false, false, true, false, std::nullopt, true, true, "我要收费", false},
        {"published at a price", false, false, true, false, "20", true, true, "我要收费(20元)", true},
        {"a price out of range", false, false, true, false, "1000", true, true, "我要收费", true},
        {"published free", false, false, true, true, "20", true, true, "我要收费(20元)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OrderFormFacts f = c.fromMall ? mallCard("2") : design();
        if (c.withTemplate) f.reference = reference;
        f.publishing = c.publishing;
        f.freePublic = c.freePublic;
        f.productPrice = c.price;
        const OrderFormModel m = orderFormModel(f);
        EXPECT_EQ(m.showsPublication, c.shows);
        EXPECT_EQ(m.showsPriceOptions, c.options);
        EXPECT_EQ(m.priceButtonTitle, c.title);
        // A price counts as chosen when one is given and free is not. The range plays no part:
        // 1000 stays chosen though the title leaves it out, and with free set 20 stays in the
        // title without being chosen.
        EXPECT_EQ(m.priceChosen, c.priceChosen);
        EXPECT_EQ(m.freeChosen, c.freePublic);
    }
    OrderFormFacts f = design();
    EXPECT_EQ(orderFormModel(f).topupLine, "未选择");
    f.topup = "50";
    EXPECT_EQ(orderFormModel(f).topupLine, "您已选择充值: 50 元");
}

// The amounts agree, 30 + 50 + 10 = 90. The top-up has no decimals here, so ￥50.00 in the model
// shows that they are added.
CardOrderRecord order(const std::string& status, const std::string& makeFlag) {
    CardOrderRecord o;
    o.orderNo = "CM2026100001";
    o.orderStatus = status;
    o.makeFlag = makeFlag;
    o.receiverName = "林小红";
    o.ogisticsAddr = "东澜省白湾市湖心区湖心南路1号";
    o.cardTitle = "我的定制卡";
    o.cardPrice = "30.00";
    o.quantity = "1";
    o.topupPrice = "50";
    o.postage = "10.00";
    o.totalPrice = "90.00";
    return o;
}

TEST(OrderConfirmModel, TheButtonAndTitleByStatusAndKind) {
    using B = OrderConfirmModel::Button;
    // The status goes with the button, the make flag with the card type and the public status.
    // Title and button are checked apart because they can differ: status 5 has no button but keeps
    // the title 付款.
    const struct {
        const char* status;
        const char* makeFlag;
        B button;
        const char* buttonTitle;
        const char* title;
        const char* cardType;
        bool publicStatus;
    } cases[] = {
        {"1", "1", B::Pay, "付     款", "付款", "乐途通", false},
        {"1", "2", B::Pay, "付     款", "付款", "DIY", true},
        {"3", "2", B::DesignAgain, "再次定制", "订单详情", "DIY", true},
        {"5", "1", B::None, "", "付款", "乐途通", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + "/" + c.makeFlag);
        const OrderConfirmModel m = orderConfirmModel(order(c.status, c.makeFlag), "城市速递");
        EXPECT_EQ(m.button, c.button);
        EXPECT_EQ(m.buttonTitle, c.buttonTitle);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.cardType, c.cardType);
        EXPECT_EQ(m.showsPublicStatus, c.publicStatus);
    }
}

TEST(OrderConfirmModel, TheLinesAsShown) {
    CardOrderRecord o = order("1", "2");
    OrderConfirmModel m = orderConfirmModel(o, "城市速递");
    EXPECT_EQ(m.address, "东澜省白湾市湖心区湖心南路1号");
    EXPECT_EQ(m.postage, "城市速递￥10.00") << "under the delivery service's name";
    EXPECT_EQ(orderConfirmModel(o, "").postage, "￥10.00");
    EXPECT_EQ(m.topup, "￥50.00");
    EXPECT_EQ(m.cardPrice, "￥30.00");
    EXPECT_EQ(m.total, "￥90.00");
    // A missing tracking number or template gets a text in its place; a missing message stays
    // empty.
    EXPECT_EQ(m.transNo, "未找到快递单号");
    EXPECT_EQ(m.reference, "未引用他人设计");
    EXPECT_EQ(m.publicStatus, "未公开");
    EXPECT_EQ(m.status, "等待付款");
    EXPECT_EQ(m.message, "");
    o.transNo = "SF1001";
    o.referId = "d2";
    o.referTitle = "海湾";
    o.referCost = "5";
    o.msg = "谢谢";
    m = orderConfirmModel(o, "城市速递");
    EXPECT_EQ(m.transNo, "SF1001");
    // The template's cost is shown as it came, ￥5, where the top-up of 50 became ￥50.00.
    EXPECT_EQ(m.reference, "海湾 ￥5");
    EXPECT_EQ(m.message, "谢谢");
}

}  // namespace
}  // namespace Townpass::diy_card
