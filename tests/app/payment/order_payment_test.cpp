// The three order payments against the sandbox's orders, and the channel sheet they open.
#include <gtest/gtest.h>

#include "app/payment/PaySelectionView.h"
#include "payment_fixture.h"
#include "platform/ui/driver.h"
#include "platform/ui/gestures.h"
#include "platform/ui/popup.h"

namespace {

using payment_testing::PaymentFixture;
namespace payment = Townpass::payment;
using Kind = sandbox::Order::Kind;

// Tests here drive the payment calls against the sandbox server, then read two places: the
// requests the server received and the order the payment client is left holding.
class OrderPayments : public PaymentFixture {
protected:
    // Parses the order string the Alipay client is waiting on and returns one field of it. Each
    // way to have no value gives its own bracketed text, so a failed comparison shows whether
    // nothing was handed, the string did not parse or the field was missing.
    std::string handedField(const std::string& key) {
        auto waiting = pf::pay::AlipayClient::waiting();
        if (!waiting) return "(nothing handed)";
        auto order = pf::pay::parseAlipayOrder(waiting->orderString);
        return order ? order->field(key).value_or("(absent)") : "(unreadable)";
    }
    // Takes the last of the visible popups, or null when there is none, so a test can read a null
    // result as a closed sheet.
    std::shared_ptr<pf::ui::Popup> sheet() {
        auto popups = pf::ui::Popup::visiblePopups();
        return popups.empty() ? nullptr : popups.back();
    }
    // Only the identifiers come from the sandbox order. The amounts are fixed, whatever the order
    // itself costs, and the two sets add up to the first of them: 60.00 + 40.00 = 100.00.
    payment::LeisureOrder leisure(const sandbox::Order& o) {
        return {o.orderId, o.orderNo, "100.00", "20.00", "30.00", {{"A套餐", "60.00"}, {"B套餐", "40.00"}}};
    }
    // The last value is the postage. It is sent in the request and also counted in the total.
    payment::LeisureAddress address_{"某路1号", "王小明", "13800000000", "10.00"};
};

class PaymentChannelSheet : public testing_support::EnvironmentFixture {};

TEST_F(PaymentChannelSheet, OneWideAlipayButtonWhileWeChatPayIsHidden) {
    int alipay = 0, weChat = 0;
    auto one = payment::paySelectionViewWithAliPayButtonAction([&](pf::ui::Button&) { ++alipay; },
                                                               [&](pf::ui::Button&) { ++weChat; });
    EXPECT_TRUE(payment::shouldWeChatPayHide());
    EXPECT_EQ(one.panel->frame().size, (pf::ui::Size{306, 262}));
    // With WeChat Pay hidden the Alipay button spans the whole 306 of the panel. With both shown,
    // each gets half: 306 / 2 = 153, the second starting at x = 153.
    EXPECT_EQ(one.aliPayButton->frame(), (pf::ui::Rect{0, 57, 306, 134}));
    EXPECT_TRUE(one.weChatButton->isHidden());
    EXPECT_TRUE(one.weChatIcon->isHidden());
    // The side margins are equal: 20 + 266 + 20 = 306.
    EXPECT_EQ(one.cancelButton->frame(), (pf::ui::Rect{20, 204, 266, 45}));
    EXPECT_EQ(one.titleLabel->text(), "请选择支付方式");
    EXPECT_EQ(one.cancelButton->currentTitle(), "取 消");

    // The explicit false asks for both channels. The call above leaves this argument out and gets
    // WeChat Pay hidden.
    auto two = payment::paySelectionViewWithAliPayButtonAction({}, {}, false);
    EXPECT_EQ(two.aliPayButton->frame(), (pf::ui::Rect{0, 57, 153, 134}));
    EXPECT_EQ(two.weChatButton->frame(), (pf::ui::Rect{153, 57, 153, 134}));
    EXPECT_FALSE(two.weChatButton->isHidden());
    auto highlighted = two.aliPayButton->titleColorForState(pf::ui::ControlState::Highlighted);
    ASSERT_TRUE(highlighted);
    EXPECT_DOUBLE_EQ(highlighted->a, 0.5);
}

// The sheet bounces in and out, and stays in the middle of the screen when the device turns (turned, it kept its
// upright place, its 支付宝 and 取 消 below the low screen).
TEST_F(PaymentChannelSheet, ItBouncesInAndOutAndKeepsToTheMiddleWhenTheDeviceTurns) {
    auto& application = pf::ui::Application::shared();
    auto window = std::make_shared<pf::ui::Window>(pf::ui::Rect{{0, 0}, application.screenSize()});
    window->makeKeyAndVisible();
    auto popup = payment::showPaySelectionViewWithAliPayButtonAction({}, {});
    loop_->advance(0.02);
    const auto panel = popup->content();
    // Reads the layer's history afresh on each call, so the same panel can be checked before and
    // after the popup is dismissed.
    const auto history = [&] {
        std::vector<std::string> keys;
        for (const auto& a : panel->layer().history()) keys.push_back(a.key);
        return keys;
    };
    EXPECT_EQ(history(), (std::vector<std::string>{"bounceIn"}));
    // Centred on an upright screen of 320 by 568: 7 + 306 + 7 = 320 and 153 + 262 + 153 = 568.
    // Turned, the sides swap: 131 + 306 + 131 = 568 and 29 + 262 + 29 = 320.
    EXPECT_EQ(panel->frameInWindow(), (pf::ui::Rect{7, 153, 306, 262}));
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(panel->frameInWindow(), (pf::ui::Rect{131, 29, 306, 262}));
    // Turning back must give exactly the first frame, so no offset may build up over rotations.
    application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    EXPECT_EQ(panel->frameInWindow(), (pf::ui::Rect{7, 153, 306, 262}));
    popup->dismiss();
    EXPECT_FALSE(popup->isShowing());
    // The history accumulates, so this also shows that the two rotations added no animation of
    // their own.
    EXPECT_EQ(history(), (std::vector<std::string>{"bounceIn", "bounceOut"}));
}

TEST_F(OrderPayments, ALeisureOrderWithTheSheetPaysWithAlipayAfterTheChoice) {
    auto o = order(Kind::Leisure, "L1", "100.00");
    payment::submitOrderWithPaymentType(payment::kChannelChoose, leisure(o), address_, "S1", "请尽快发货");
    loop_->runUntilIdle();
    auto popup = sheet();
    ASSERT_TRUE(popup);
    // Opening the sheet sends nothing; the request waits for a channel to be chosen.
    EXPECT_TRUE(server_->received().empty());

    // It bounces in. A touch inside its panel but on none of its buttons (here its title) leaves it open: the
    // popup's tap once closed it wherever the touch landed.
    ASSERT_TRUE(popup->content()->layer().animationForKey(pf::ui::Popup::kBounceIn));
    ASSERT_TRUE(pf::ui::Driver().tap("请选择支付方式").ok()) << pf::ui::Driver().describe();
    EXPECT_EQ(sheet(), popup);
    // Touching the dimmed area, or cancelling, closes it (bouncing out) and asks nothing.
    auto& mask = *popup->gestureRecognizers().front();
    // This point lies above and to the left of the centred panel, so it counts as the dimmed area.
    mask.setLocation({5, 5});
    ASSERT_TRUE(mask.recognize());
    EXPECT_FALSE(sheet());
    // The local popup pointer keeps the content alive after closing, which lets its history still
    // be read.
    const auto& bounces = popup->content()->layer().history();
    EXPECT_EQ(bounces.back().key, pf::ui::Popup::kBounceOut);
    payment::submitOrderWithPaymentType(payment::kChannelChoose, leisure(o), address_, "S1", "请尽快发货");
    loop_->runUntilIdle();
    ASSERT_TRUE(pf::ui::Driver().tap("取消").ok()) << pf::ui::Driver().describe();
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(server_->received().empty());
    // A closed sheet is gone for good, so each way of leaving it needs a new submission.
    payment::submitOrderWithPaymentType(payment::kChannelChoose, leisure(o), address_, "S1", "请尽快发货");
    loop_->runUntilIdle();
    auto panel = sheet()->content();
    // The button is found by its position among the panel's subviews. If that order changes to put
    // another kind of view here, the cast gives null and the test stops at the assertion.
    auto alipay = std::dynamic_pointer_cast<pf::ui::Button>(panel->subviews()[1]);
    ASSERT_TRUE(alipay);
    alipay->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(sheet());
    // The sheet closes at once but the request follows about 0.2 seconds later: nothing after
    // 0.19, sent by 0.21.
    loop_->advance(0.19);
    EXPECT_TRUE(server_->received().empty());
    loop_->advance(0.02);
    waitForRequests(1);
    const JSON sentOrder = sent(0);
    EXPECT_EQ(server_->received()[0].serMethod, "yc.order.pay");
    // Collects the keys in iteration order, so the comparison checks the order of the fields as
    // well as their presence.
    std::vector<std::string> keys;
    for (auto it = sentOrder.begin(); it != sentOrder.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"clazz", "userId", "orderId", "payModule", "logistAddr", "logistUser",
                                              "contactTel", "postage", "remark"}));
    EXPECT_EQ(sentOrder["clazz"], "LeisureYcPayCheck");
    EXPECT_EQ(sentOrder["userId"], user_);
    EXPECT_EQ(sentOrder["payModule"], "2");
    EXPECT_EQ(sentOrder["postage"], "10.00");
    EXPECT_EQ(sentOrder["remark"], "请尽快发货");
    // 100 + 20 + 10 - 30; one line per set.
    EXPECT_EQ(handedField("total_fee"), "100.00");
    EXPECT_EQ(handedField("subject"), payment::kLeisureProductName);
    // Each set gives its name, a hyphen, its price and a newline, the last one included.
    EXPECT_EQ(handedField("body"), "A套餐-60.00\nB套餐-40.00\n");
    EXPECT_EQ(handedField("out_trade_no"), o.orderNo);
    EXPECT_EQ(handedField("notify_url"), server_->base() + "pay/notify");
}

TEST_F(OrderPayments, ALeisureOrderWithoutSetsOrWithoutAmount) {
    auto free = order(Kind::Leisure, "L0", "0");
    // The submitted amounts are still those of the helper, not zero, so the success below rests on
    // the server's answer and not on a total worked out here.
    payment::submitOrderWithPaymentType(3, leisure(free), address_, "", "");
    waitForRequests(1);
    EXPECT_EQ(posted_, (std::vector<std::string>{"success"})) << "settled by the server without payment";
    EXPECT_EQ(alertText(), "");
    EXPECT_TRUE(pf::pay::AlipayClient::handedOrders().empty());

    auto plain = order(Kind::Leisure, "L2", "50.00");
    auto noSets = leisure(plain);
    // Without sets there are no lines to build the body from, and the product name takes their
    // place.
    noSets.orderYearcardDtlList.clear();
    payment::submitOrderWithPaymentType(payment::kChannelAlipay, noSets, address_, "", "");
    // The count covers the whole test, so the second submission waits for two.
    waitForRequests(2);
    EXPECT_EQ(handedField("body"), payment::kLeisureProductName);
}

TEST_F(OrderPayments, ACardPurchase) {
    // The name has to be stored before paying, because the subject and body below are built from
    // it and the card's name.
    Townpass::TownpassPlartform::saveSetting(Townpass::perUserKey(Townpass::kTrueNameKey), "王小明");
    auto o = order(Kind::CardPurchase, "C1", "30.00");
    payment::submitCardOrderWithPaymentType(payment::kChannelWeChat, {o.orderId, o.orderNo}, "30.00", "", "DIY卡");
    waitForRequests(1);
    EXPECT_EQ(server_->received()[0].serMethod, "order.card.buy.check");
    // Compares the whole body, so an added field fails too. The card request carries the device's
    // identifier where the other two payments send a user.
    EXPECT_EQ(sent(0), (JSON{{"clazz", "CardPayCheck"},
                             {"uuid", Townpass::UUIDFromVendor()},
                             {"orderId", "C1"},
                             {"paymentModule", "3"}}));
    EXPECT_EQ(Townpass::TownpassPlartform::setting(payment::kPayStartTimeKey), "-1");
    auto request = pf::pay::WeChatClient::waiting();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->prepayId, "wx" + o.orderNo);

    // Only the charging edition charges the real amount.
    for (const auto& [identifier, fee] : {std::pair<std::string, std::string>{"bw.quarn.townpass", "30.00"},
                                          {"bw.quarn.other", "0.01"}}) {
        pf::Bundle bundle = pf::Bundle::main();
        bundle.identifier = identifier;
        // The edition is taken from the installed bundle, so this must come before the submission.
        pf::Bundle::install(bundle);
        // Without clearing, the request of the previous pass would satisfy the wait and the fields
        // could be read from the earlier order.
        server_->clearReceived();
        payment::submitCardOrderWithPaymentType(payment::kChannelAlipay, {o.orderId, o.orderNo}, "30.00", "", "DIY卡");
        waitForRequests(1);
        EXPECT_EQ(handedField("total_fee"), fee) << identifier;
        EXPECT_EQ(handedField("subject"), "王小明的-DIY卡");
        EXPECT_EQ(handedField("body"), "王小明的-DIY卡");
    }
}

// The web container's kind of screen: it learns the order number before the request goes.
class OrderPage : public pf::ui::ViewController, public payment::PayOrderNumberReceiver {
public:
    void setOrderNum(const std::string& orderNum) override { this->orderNum = orderNum; }
    std::string orderNum;
};

TEST_F(OrderPayments, AnOrderByItsNumber) {
    auto page = std::make_shared<OrderPage>();
    // The page is never passed to the payment call, which has to find it through the navigation
    // controller.
    nav_->pushViewController(page, false);
    loop_->runUntilIdle();
    auto o = order(Kind::TopUp, "T1", "50.00");
    payment::payWithOrderNumber(o.orderNo, std::string("2"));
    // Checked before the loop runs again: the page gets the number within the call itself, ahead
    // of the delayed request.
    EXPECT_EQ(page->orderNum, o.orderNo);
    // The request leaves about 0.6 seconds after the call: nothing at 0.59, sent by 0.61.
    loop_->advance(0.59);
    EXPECT_TRUE(server_->received().empty());
    loop_->advance(0.02);
    waitForRequests(1);
    // The keys "ordrNo" and "payModel" are spelled this way in the request and differ from those
    // of the leisure order, so they must not be unified.
    EXPECT_EQ(sent(0), (JSON{{"clazz", "CommonOrder"}, {"ordrNo", o.orderNo}, {"payModel", "2"}, {"userId", user_}}));
    // Only the number was passed in, so the name and the amount come from the server's reply.
    EXPECT_EQ(handedField("subject"), o.name);
    EXPECT_EQ(handedField("total_fee"), "50.00");

    // Any module but "2" is WeChat Pay.
    payment::payWithOrderNumber(o.orderNo, std::string("9"));
    loop_->advance(0.61);
    waitForRequests(2);
    EXPECT_TRUE(pf::pay::WeChatClient::waiting());
}

TEST_F(OrderPayments, RepliesThatCannotPay) {
    // Refused by the server: its message, nothing handed over.
    payment::payWithOrderNumber(std::string("NOPE"), std::string("2"));
    loop_->advance(0.61);
    waitForRequests(1);
    EXPECT_EQ(alertText(), "订单不存在");
    // The first alert has to go before the second payment, or its text could be read in place of
    // the new one.
    tapAlert("确定");
    // A reply without payment data ends in the failure message.
    server_->on("base.pay.config", [](const sandbox::Received&) {
        sandbox::Reply r;
        r.body = JSON{{"result", "OK"}, {"resultMsg", ""}, {"msg", "no data"}};
        return r;
    });
    payment::payWithOrderNumber(std::string("X"), std::string("2"));
    loop_->advance(0.61);
    waitForRequests(2);
    EXPECT_EQ(alertText(), payment::kPayFailedText);
    // The single entry shows two things: the refusal above posted nothing, and the failure is
    // posted before its alert appears.
    EXPECT_EQ(posted_, (std::vector<std::string>{"failed with 0 alerts up"}));
    EXPECT_TRUE(pf::pay::AlipayClient::handedOrders().empty());
}

// An order of 0.00 paid by its number is never handed to a payment application (it was, with total_fee 0.00): the
// server settles it without payment ("resCode" 9, as for a leisure order) and the order is paid; an amount of 0.00
// answered with payment data is a failed payment.
TEST_F(OrderPayments, AnOrderOfNothingByItsNumberIsNotHandedToAPaymentApplication) {
    auto free = order(Kind::Leisure, "L0", "0.00");
    payment::payWithOrderNumber(free.orderNo, std::string("2"));
    loop_->advance(0.61);
    waitForRequests(1);
    EXPECT_EQ(posted_, (std::vector<std::string>{"success"}));
    EXPECT_TRUE(pf::pay::AlipayClient::handedOrders().empty());
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_EQ(orders_->orders(user_).back().status, "2") << "settled by the server";

    // The reply carries a usable private key, leaving the zero amount as the reason for the
    // failure. It has no "resCode", so it does not count as settled.
    server_->on("base.pay.config", [this](const sandbox::Received&) {
        sandbox::Reply r;
        r.body = JSON{{"result", "OK"},
                      {"resultMsg", ""},
                      {"msg", {{"partnerId", "2088"}, {"privateKey", orders_->keys().privateKeyText},
                               {"account", "a"}, {"notifyAsynUrl", "n"}, {"amount", "0.00"}}}};
        return r;
    });
    payment::payWithOrderNumber(std::string("Z"), std::string("2"));
    loop_->advance(0.61);
    waitForRequests(2);
    EXPECT_EQ(alertText(), payment::kPayFailedText);
    EXPECT_TRUE(pf::pay::AlipayClient::handedOrders().empty());
    EXPECT_FALSE(pf::pay::WeChatClient::waiting());
}

TEST(OrderPaymentReply, ParserTable) {
    // A reply parses when its "msg" is an object, even an empty one; a missing "msg", a text or an
    // array is refused. Absent fields are therefore not the parser's failure, and the amount is
    // judged later.
    struct Case {
        JSON reply;
        bool ok;
    } cases[] = {
        {{{"result", "OK"}, {"msg", {{"partnerId", "P"}, {"privateKey", "K"}, {"resCode", 9}}}}, true},
        {{{"result", "OK"}, {"msg", JSON::object()}}, true},
        {{{"result", "OK"}}, false},
        {{{"result", "OK"}, {"msg", "text"}}, false},
        {{{"result", "OK"}, {"msg", JSON::array()}}, false},
    };
    for (const auto& c : cases) {
        auto data = payment::parseOrderPayReply("base.pay.config", Townpass::Reply(c.reply));
        EXPECT_EQ(data.ok(), c.ok) << c.reply.dump();
    }
    // The same parser serves the leisure service's replies, and the partner identifier also
    // reaches the WeChat part.
    auto data = payment::parseOrderPayReply("yc.order.pay", Townpass::Reply(cases[0].reply));
    EXPECT_EQ(data->resCode, 9);
    EXPECT_EQ(data->privateKey, "K");
    EXPECT_EQ(data->weChat.partnerId, "P");
    // The result is exact to two decimals: 0.10 + 0.20 + 0 - 0 = 0.30, though that sum in binary
    // doubles is not exactly 0.3. Amounts written without decimals are accepted.
    EXPECT_EQ(payment::leisureAmount({"", "", "0.10", "0.20", "0"}, "0"), "0.30");
}

}  // namespace
