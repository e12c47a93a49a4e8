/*
 * Drives the application delegate the way the system would: with a device token, with notification
 * payloads and with opened URLs. The results are read from the simulated push server, from the
 * alerts on screen and from the navigation stack. The push channel, the payment clients and the
 * notification center are shared objects, so a test sets the channel's answer or starts a payment
 * before it calls the delegate. Delegate calls finish on the virtual loop, hence the waiting or
 * advancing before the checks. Two plain tests, without the fixture, cover the token's description
 * and the reading of the subscription reply.
 */
#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/account_cards/AccountScreens.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/payment/Payment.h"
#include "platform/foundation/environment.h"
#include "platform/services/payment_clients.h"
#include "sandbox/order_service.h"
#include "app/shell/ActionURL.h"
#include "app/shell/MessageViewController.h"
#include "platform/foundation/notification_center.h"
#include "shell_fixture.h"

using namespace Townpass::diy_card;


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;

class Push : public ShellFixture {
protected:
    // Hands the payload to the delegate and runs one second of virtual time, so that a test can
    // look for the alert as soon as this returns.
    void deliver(const pf::Dict& payload) {
        delegate().didReceiveRemoteNotification(payload);
        loop_->advance(1.0);
    }
};

// A fixed token of 32 different bytes: 1, 8, 15 and so on up to 31 * 7 + 1 = 218, so the cast
// loses nothing. The first three are below 16 and show whether a leading zero is kept in the hex
// text.
pf::Bytes token32() {
    pf::Bytes token;
    for (int i = 0; i < 32; ++i) token.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return token;
}

TEST(DeviceToken, DescriptionGroupsFourBytes) {
    // Five bytes give one full group and a remainder of one; the space stands only between groups.
    EXPECT_EQ(pf::push::tokenDescription({0x0a, 0x1b, 0x2c, 0x3d, 0x4e}), "<0a1b2c3d 4e>");
    EXPECT_EQ(pf::push::tokenDescription({}), "<>");
}

// The device is registered with the operator's push server once the push channel has bound: sealed with the
// push key, with the application key header, the channel's identifiers and the token as 64 hex digits.
TEST_F(Push, RegistrationReachesThePushServerSealedWithItsKey) {
    // The user signs in before the token arrives, because the envelope is expected to carry this
    // userid.
    signIn("1001");
    auto& server = pushServer();
    pf::push::PushChannel::shared().setIdentifiers("bd-user-7", "bd-channel-9");
    delegate().didRegisterForRemoteNotificationsWithDeviceToken(token32());
    // The server has the request before the client has handled its reply, so the wait is also for
    // the client's own table of running requests to empty.
    waitFor([&] { return !server.received().empty() && Network::tokenDict().empty(); });
    loop_->runUntilIdle();

    const auto received = server.received().at(0);
    EXPECT_TRUE(received.sealOk);
    EXPECT_EQ(received.status, 200);
    EXPECT_EQ(received.headers.get("APPKEY"), settings_.pushAppKey);
    const auto& envelope = received.envelope;
    EXPECT_EQ(envelope["serMethod"], "push.subscribe");
    EXPECT_EQ(envelope["userid"], "1001");
    // The device's uuid belongs in the parameter object, not in the envelope around it.
    EXPECT_FALSE(envelope.contains("uuid"));
    // The expected hex is built here by hand, high half of the byte first and without separators:
    // 15 becomes "0f". It does not lean on tokenDescription, whose text has brackets and spaces.
    std::string hex;
    for (auto b : token32()) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    const JSON expected = {{"clazz", "PushObj"},       {"token", hex},
                           {"uuid", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                           {"platform", "IPHONE"},     {"appId", "com.example.townpass"},
                           {"baiduUserId", "bd-user-7"}, {"baiduChannelId", "bd-channel-9"}};
    // The whole object is compared, so an additional or missing key fails as well as a wrong
    // value.
    EXPECT_EQ(envelope["parameters"][0], expected);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(pf::push::PushChannel::shared().tags(), std::vector<std::string>{"iPhone"});
}

TEST_F(Push, ChannelThatDoesNotBindRegistersNothing) {
    // Two bindings that fail: an answer with a non-zero error_code, and no answer at all.
    for (auto answer : {std::optional<pf::Dict>(pf::Dict{{"error_code", 30601}}), std::optional<pf::Dict>()}) {
        pf::push::PushChannel::shared().setBindAnswer(answer, std::nullopt);
        delegate().didRegisterForRemoteNotificationsWithDeviceToken(token32());
        loop_->runUntilIdle();
        EXPECT_TRUE(Network::tokenDict().empty());
    }
    // An answer with error_code 0 does not count when an error comes with it: no request goes out
    // and no tag is set.
    pf::push::PushChannel::shared().setBindAnswer(pf::Dict{{"error_code", 0}}, pf::makeError("offline"));
    delegate().didRegisterForRemoteNotificationsWithDeviceToken(token32());
    loop_->runUntilIdle();
    EXPECT_TRUE(Network::tokenDict().empty());
    EXPECT_TRUE(pf::push::PushChannel::shared().tags().empty());
}

TEST_F(Push, ArrivingNotificationsShowTheirText) {
    struct Case {
        pf::Dict payload;
        std::string text;
        long buttons;
    };
    // The text is the alert itself or, when that is a dictionary, its body; the title is left out.
    // The second button depends on the action alone: the number 7 counts as one, an empty text
    // does not, and an id without an action adds nothing. A payload of the wrong shape still gives
    // an alert, with an empty text.
    const Case cases[] = {
        {pf::Dict{{"aps", pf::Dict{{"alert", "您有新消息"}}}, {"action", "MESSAGE"}, {"id", "5"}}, "您有新消息", 2},
        {pf::Dict{{"aps", pf::Dict{{"alert", pf::Dict{{"title", "t"}, {"body", "余额变动"}}}}}}, "余额变动", 1},
        {pf::Dict{{"aps", pf::Dict{{"alert", "纯文本"}}}, {"action", ""}}, "纯文本", 1},
        {pf::Dict{{"action", 7}}, "", 2},
        {pf::Dict{}, "", 1},
        {pf::Dict{{"aps", "odd"}, {"id", pf::Array{}}}, "", 1},
    };
    for (const auto& c : cases) {
        deliver(c.payload);
        auto alert = lastAlert();
        ASSERT_TRUE(alert) << c.text;
        EXPECT_EQ(alert->message(), c.text);
        EXPECT_EQ(alert->numberOfButtons(), c.buttons) << c.text;
        // Closed without choosing a button, since an alert still up would keep the next case's
        // alert from showing.
        alert->dismissWithClickedButtonIndex(-1, false);
    }
    // Arrival alone opens no page: only the root is on the stack.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Each alert opens the link of its own notification, whatever arrived after it.
TEST_F(Push, ViewOpensTheLinkOfItsOwnNotification) {
    deliver(pf::Dict{{"aps", pf::Dict{{"alert", "消息"}}}, {"action", "MESSAGE"}, {"id", "5"}});
    auto first = lastAlert();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "乐途通");
    // A second notification while the first alert is up: one alert at a time, and it must not take over the
    // first alert's link.
    deliver(pf::Dict{{"aps", pf::Dict{{"alert", "新卡"}}}, {"action", "CARD"}, {"id", "77"}});
    EXPECT_EQ(alertCount(), 1u);
    ASSERT_TRUE(tap(first, "查看"));
    loop_->advance(1.0);
    auto messages = top<MessageViewController>();
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->jumpID(), "5");

    // The card's notification is delivered again now that the first alert is gone; the check that
    // the two alerts differ keeps the test from tapping the old one.
    deliver(pf::Dict{{"aps", pf::Dict{{"alert", "新卡"}}}, {"action", "CARD"}, {"id", "77"}});
    auto second = lastAlert();
    ASSERT_TRUE(second);
    ASSERT_NE(first, second);
    ASSERT_TRUE(tap(second, "查看"));
    loop_->advance(1.0);
    auto card = top<CardDetailViewController>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->input().cardID, "77");
    EXPECT_TRUE(delegate().launchUserInfo.empty());
}

TEST_F(Push, OpenedURLsGoToActionsThenPaymentClients) {
    namespace payment = Townpass::payment;
    int succeeded = 0, failed = 0;
    auto& center = pf::NotificationCenter::defaultCenter();
    center.addObserver(this, payment::kPaySuccessNotification, [&](const pf::Notification&) { ++succeeded; });
    center.addObserver(this, payment::kPayFailedNotification, [&](const pf::Notification&) { ++failed; });
    // The Alipay order is given a private key, so a real pair is made for it; the WeChat payment
    // below passes none.
    auto keys = sandbox::PaymentKeyPair::make(1024);
    ASSERT_TRUE(keys.ok());
    auto payAlipay = [&](const std::string& tradeNO) {
        payment::payWithProductName("商品", "", "1.00", tradeNO, "P", keys->privateKeyText, "S", "https://h/n", {},
                                    payment::kChannelAlipay);
    };
    auto payWeChat = [] {
        payment::payWithProductName("商品", "", "1.00", "W1", "P", "", "S", "", {}, payment::kChannelWeChat);
    };

    // An action URL is routed and not offered to the payment clients, even with a payment host.
    EXPECT_TRUE(delegate().handleOpenURL("quarn://ACTION=CARD&ID=5"));
    loop_->advance(1.0);
    EXPECT_TRUE(top<CardDetailViewController>());
    EXPECT_EQ(alertCount(), 0u);

    // A result when no payment waits is not a payment of this application: nothing (mended fault).
    EXPECT_TRUE(delegate().handleOpenURL("townpass://safepay/?resultStatus=9000"));
    loop_->advance(1.0);
    EXPECT_EQ(alertCount(), 0u);

    // A payment has to be waiting before its result arrives, or the URL would be ignored like the
    // one above. The escaped result reads out_trade_no="A1".
    payAlipay("A1");
    EXPECT_TRUE(delegate().handleOpenURL("townpass://safepay/?resultStatus=9000&result=out_trade_no%3D%22A1%22"));
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), payment::kPaySuccessText);
    EXPECT_EQ(succeeded, 0);  // posted when the user closes the alert
    ASSERT_TRUE(tap(lastAlert(), "确定"));
    EXPECT_EQ(succeeded, 1);

    payAlipay("A2");
    EXPECT_TRUE(delegate().handleOpenURL("townpass://safepay/?resultStatus=6001"));
    loop_->advance(1.0);
    // Unlike success, failure is posted without waiting for the alert to be closed.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(lastAlert()->message(), payment::kPayFailedText);
    lastAlert()->dismissWithClickedButtonIndex(-1, false);

    pf::pay::WeChatClient::setScheme("wxtest");
    payWeChat();
    EXPECT_TRUE(delegate().handleOpenURL("wxtest://pay/?errCode=-2&errStr=cancel"));
    loop_->advance(1.0);
    EXPECT_EQ(failed, 2);
    lastAlert()->dismissWithClickedButtonIndex(-1, false);  // one alert at a time
    payWeChat();
    EXPECT_TRUE(delegate().handleOpenURL("wxtest://pay/?errCode=0"));
    loop_->advance(1.0);
    ASSERT_TRUE(tap(lastAlert(), "确定"));
    EXPECT_EQ(succeeded, 2);
    // Not a pay response: nothing.
    EXPECT_TRUE(delegate().handleOpenURL("wxtest://oauth/?code=1"));
    loop_->advance(1.0);
    // Two successes and two failures so far; the oauth URL adds to neither.
    EXPECT_EQ(succeeded + failed, 4);
    // Seven URLs were opened, and the action URL was kept from the payment clients, which leaves
    // six. The result without a waiting payment and the oauth answer are among them.
    EXPECT_EQ(pf::env().get<LaunchServices>().shareReturns.size(), 6u);
}

}  // namespace

namespace {

// A refusal and an unreadable reply are different things: any object parses, and is accepted only
// when result is the text "OK", not a list holding it. A resultMsg that is not text reads as an
// empty message. A reply that is not an object fails to parse.
TEST(PushSubscribeReply, AcceptedOnlyWithOK) {
    const struct {
        const char* reply;
        bool parsed, accepted;
        const char* message;
    } cases[] = {
        {R"({"result":"OK"})", true, true, ""},
        {R"({"result":"E9","resultMsg":"设备未登记"})", true, false, "设备未登记"},
        {R"({"result":"E9","resultMsg":{"text":"x"}})", true, false, ""},
        {R"({"resultMsg":"无结果"})", true, false, "无结果"},
        {R"({"result":["OK"]})", true, false, ""},
        {R"(["OK"])", false, false, ""},
        {R"("OK")", false, false, ""},
    };
    for (const auto& c : cases) {
        auto parsed = PushSubscribe::parse(Townpass::Reply(JSON::parse(c.reply)));
        ASSERT_EQ(parsed.ok(), c.parsed) << c.reply;
        // A failed parse has no value to look into, so the row ends here.
        if (!parsed.ok()) continue;
        EXPECT_EQ(parsed->accepted, c.accepted) << c.reply;
        EXPECT_EQ(parsed->message, c.message) << c.reply;
    }
    EXPECT_FALSE(PushSubscribe::parse(Townpass::Reply()).ok());
}

}  // namespace
