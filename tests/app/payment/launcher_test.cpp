// The payment launcher: the order text, the key wrapping, the signature, the escaping, the WeChat Pay request,
// and what each answer of a payment application turns into.
#include <gtest/gtest.h>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "payment_fixture.h"
#include "platform/crypto/crypto.h"
#include "platform/net/url.h"

namespace {

using payment_testing::PaymentFixture;
using payment_testing::testKeyPair;
namespace payment = Townpass::payment;

TEST(AlipayOrderText, FieldsInOrderAbsentOnesLeftOutEmptyOnesKept) {
    payment::AlipayOrderString full;
    full.partner = "P";
    full.sellerID = "S";
    full.outTradeNO = "T1";
    full.subject = "名";
    full.body = "a&b=\"c\"";  // values are written as they are
    full.totalFee = "1.00";
    full.notifyURL = "https://h/n";
    EXPECT_EQ(full.description(),
              "partner=\"P\"&seller_id=\"S\"&out_trade_no=\"T1\"&subject=\"名\"&body=\"a&b=\"c\"\"&total_fee=\"1.00\""
              "&notify_url=\"https://h/n\"&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\"");

    payment::AlipayOrderString noPartner = full;
    noPartner.partner.reset();
    noPartner.body = "";
    noPartner.notifyURL.reset();
    EXPECT_EQ(noPartner.description(),
              "&seller_id=\"S\"&out_trade_no=\"T1\"&subject=\"名\"&body=\"\"&total_fee=\"1.00\""
              "&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\"");
}

TEST(AlipaySigning, KeyTextIsWrappedAt79CharactersWithoutItsLineBreaks) {
    const std::string a79(79, 'A'), b10(10, 'B');
    EXPECT_EQ(payment::privateKeyPEM(a79 + "\r\n" + b10),
              "-----BEGIN PRIVATE KEY-----\n" + a79 + "\n" + b10 + "\n-----END PRIVATE KEY-----");
    // A multiple of 79: an empty line before the footer.
    EXPECT_EQ(payment::privateKeyPEM(a79 + a79),
              "-----BEGIN PRIVATE KEY-----\n" + a79 + "\n" + a79 + "\n\n-----END PRIVATE KEY-----");
}

TEST(AlipaySigning, SignatureVerifiesWithThePublicKeyAndIsEscaped) {
    const auto& keys = testKeyPair();
    const std::string order = "partner=\"P\"&out_trade_no=\"T1\"&total_fee=\"0.01\"";
    std::string broken;
    for (std::size_t i = 0; i < keys.privateKeyText.size(); ++i) {
        broken += keys.privateKeyText[i];
        if (i % 64 == 63) broken += "\r\n";
    }
    // Find an order text whose Base64 signature holds each of "+", "/" and "=" (a 1024-bit signature always ends
    // in "=").
    std::optional<std::string> escaped;
    std::string text;
    for (int n = 0; n < 200 && !escaped; ++n) {
        text = order + "&n=\"" + std::to_string(n) + "\"";
        auto sig = payment::doRsa(text, keys.privateKeyText);
        ASSERT_TRUE(sig);
        const std::string raw = pf::net::percentDecode(*sig);
        if (raw.find('+') != std::string::npos && raw.find('/') != std::string::npos) escaped = sig;
    }
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->find_first_of("+/="), std::string::npos) << *escaped;
    EXPECT_NE(escaped->find("%2B"), std::string::npos);
    EXPECT_NE(escaped->find("%2F"), std::string::npos);
    EXPECT_NE(escaped->find("%3D"), std::string::npos);
    auto signature = pf::crypto::base64Decode(pf::net::percentDecode(*escaped));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(pf::crypto::rsaVerify(keys.publicKeyPem, text, *signature, pf::crypto::RsaDigest::Sha1));
    EXPECT_FALSE(pf::crypto::rsaVerify(keys.publicKeyPem, text + " ", *signature, pf::crypto::RsaDigest::Sha1));
    // The same key with line breaks signs the same (PKCS#1 v1.5 is deterministic).
    EXPECT_EQ(payment::doRsa(text, broken), escaped);
    // Text that is not a key signs nothing.
    EXPECT_EQ(payment::doRsa(text, "not a key"), std::nullopt);
    EXPECT_EQ(payment::doRsa(text, ""), std::nullopt);
}

class Launcher : public PaymentFixture {
protected:
    void pay(std::optional<std::string> name, std::optional<std::string> description, std::optional<std::string> amount,
             std::int64_t channel, std::optional<std::string> key = std::nullopt, std::string tradeNO = "T1") {
        payment::payWithProductName(std::move(name), std::move(description), std::move(amount), tradeNO, "P", 
                                    key ? key : std::optional<std::string>(testKeyPair().privateKeyText), "S",
                                    "https://h/n", weChat_, channel);
        loop_->runUntilIdle();
    }
    std::string handedField(const std::string& key) {
        auto waiting = pf::pay::AlipayClient::waiting();
        if (!waiting) return "(nothing handed)";
        auto order = pf::pay::parseAlipayOrder(waiting->orderString);
        return order ? order->field(key).value_or("(absent)") : "(unreadable)";
    }
    payment::WeChatPayData weChat_{"1900000109", "wx201412101630", "5K8264ILTKCH16CQ", "4294967295",
                                   "Sign=WXPay", "C380BEC2BFD727A4B6845133519F3AD6"};
};

TEST_F(Launcher, OrderFieldsFollowTheOperatorServerAndTheAmountRules) {
    struct Case {
        payment::OperatorEndpoint endpoint;
        std::string description, amount;
        std::string scheme, subject, body, totalFee;
    } cases[] = {
        {payment::OperatorEndpoint::Production, "说明", "12.50", "quarn", "商品", "说明", "12.50"},
        {payment::OperatorEndpoint::Production, "", "-3.00", "quarn", "商品", "商品", "0"},
        {payment::OperatorEndpoint::Production, "说明", "abc", "quarn", "商品", "说明", "abc"},
        {payment::OperatorEndpoint::Test, "说明", "5", "quarntest", "商品", "说明", "5"},
        // The development server's orders are test orders; an empty description becomes the prefix alone.
        {payment::OperatorEndpoint::Development, "说明", "99.00", "quarndev", "测试-商品", "测试-说明", "0.01"},
        {payment::OperatorEndpoint::Development, "", "99.00", "quarndev", "测试-商品", "测试-", "0.01"},
    };
    for (const auto& c : cases) {
        payment::setOperatorEndpoint(c.endpoint);
        pay("商品", c.description, c.amount, payment::kChannelAlipay);
        auto waiting = pf::pay::AlipayClient::waiting();
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->scheme, c.scheme);
        EXPECT_TRUE(waiting->signatureValid) << "the stand-in checks the signature with the sandbox's public key";
        EXPECT_EQ(handedField("subject"), c.subject);
        EXPECT_EQ(handedField("body"), c.body);
        EXPECT_EQ(handedField("total_fee"), c.totalFee) << c.amount;
    }
    auto order = pf::pay::parseAlipayOrder(pf::pay::AlipayClient::waiting()->orderString);
    ASSERT_TRUE(order.ok());
    std::vector<std::string> keys;
    for (const auto& [key, value] : order->fields) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"partner", "seller_id", "out_trade_no", "subject", "body", "total_fee",
                                              "notify_url", "service", "payment_type", "_input_charset"}));
    EXPECT_EQ(order->signType, "RSA");
}

// Safe form: a key that does not sign fails the payment at once, where an unsigned order would be handed over
// with sign="(null)".
TEST_F(Launcher, ASigningFailureIsAFailedPaymentAndNothingIsHandedOver) {
    pay("商品", "说明", "1.00", payment::kChannelAlipay, std::string("bm90IGEga2V5"));
    EXPECT_FALSE(pf::pay::AlipayClient::waiting());
    EXPECT_TRUE(pf::pay::AlipayClient::handedOrders().empty());
    EXPECT_EQ(posted_, (std::vector<std::string>{"failed with 0 alerts up"}));
    EXPECT_EQ(alertText(), payment::kPayFailedText);
}

TEST_F(Launcher, AnAlipaySuccessShowsItsAlertAndPostsWhenTheUserClosesIt) {
    pay("商品", "说明", "1.00", payment::kChannelAlipay);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kPaySuccessText);
    EXPECT_TRUE(posted_.empty());
    tapAlert("确定");
    EXPECT_EQ(posted_, (std::vector<std::string>{"success"}));
}

// Mended fault: a success answered while a screen's question was up posted at once (the outcome settled) but the
// person was never told 支付成功！. It is shown once the question has been answered.
TEST_F(Launcher, ASuccessWhileAQuestionIsUpIsPostedAtOnceAndToldOnceTheQuestionCloses) {
    pay("商品", "说明", "1.00", payment::kChannelAlipay);
    ASSERT_TRUE(Townpass::loadMessage("您确定要放弃支付吗？", "继续支付", {}, "返回", {}));
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    EXPECT_EQ(posted_, (std::vector<std::string>{"success"})) << "settled at once";
    EXPECT_EQ(alertText(), "您确定要放弃支付吗？");
    tapAlert("继续支付");
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kPaySuccessText);
    tapAlert("确定");
    EXPECT_EQ(posted_, (std::vector<std::string>{"success"})) << "posted once";
    EXPECT_EQ(alertText(), "");
}

TEST_F(Launcher, FailureAndCancellationPostBeforeTheirAlert) {
    for (auto outcome : {pf::pay::Outcome::Failure, pf::pay::Outcome::Cancel}) {
        posted_.clear();
        pay("商品", "说明", "1.00", payment::kChannelAlipay);
        ASSERT_TRUE(pf::pay::AlipayClient::answer(outcome));
        loop_->runUntilIdle();
        EXPECT_EQ(posted_, (std::vector<std::string>{"failed with 0 alerts up"}));
        EXPECT_EQ(alertText(), payment::kPayFailedText);
        tapAlert("确定");
    }
}

// Mended fault: an answer is taken once and only for the payment that waits. A repeated answer, one for another
// order, or one when nothing waits changes nothing, so no success is ever reported for an unpaid order.
TEST_F(Launcher, StrayAnswersChangeNothing) {
    payment::handleAliPayResult(pf::Dict{{"resultStatus", "9000"}});
    payment::handleWeChatPayResult(0, "");
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "");

    pay("商品", "说明", "1.00", payment::kChannelAlipay, std::nullopt, "T7");
    payment::handleAliPayResult(
        pf::Dict{{"resultStatus", "9000"}, {"result", "out_trade_no=\"T8\"&success=\"true\""}});
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "") << "an answer for another order";
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Failure));
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kPayFailedText);
    tapAlert("确定");
    payment::handleAliPayResult(pf::Dict{{"resultStatus", "9000"}, {"result", "out_trade_no=\"T7\""}});
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "") << "a second answer";
    EXPECT_EQ(posted_, (std::vector<std::string>{"failed with 0 alerts up"}));
}

// A "9000" whose result text names no order (none, or a text without "out_trade_no") is the success of the one
// Alipay payment that waits: it is shown once; the same answer again, or with nothing waiting, changes nothing.
TEST_F(Launcher, ASuccessThatNamesNoOrderIsForTheOnePaymentThatWaits) {
    const pf::Dict answers[] = {pf::Dict{{"resultStatus", "9000"}},
                                pf::Dict{{"resultStatus", "9000"}, {"result", "success=\"true\""}}};
    std::string order = "T7";
    for (const auto& answer : answers) {
        order.back()++;  // each its own order: a paid order is not handed over again
        pay("商品", "说明", "1.00", payment::kChannelAlipay, std::nullopt, order);
        payment::handleAliPayResult(answer);
        loop_->runUntilIdle();
        EXPECT_EQ(alertText(), payment::kPaySuccessText);
        tapAlert("确定");
        payment::handleAliPayResult(answer);
        loop_->runUntilIdle();
        EXPECT_EQ(alertText(), "") << "a repeated answer";
    }
    EXPECT_EQ(posted_, (std::vector<std::string>{"success", "success"}));
}

TEST_F(Launcher, WeChatPayGetsTheServersPayDataAndAnswersThroughItsHandler) {
    pay("商品", "说明", "1.00", payment::kChannelWeChat);
    EXPECT_TRUE(pf::pay::AlipayClient::handedOrders().empty());
    auto request = pf::pay::WeChatClient::waiting();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->partnerId, "1900000109");
    EXPECT_EQ(request->prepayId, "wx201412101630");
    EXPECT_EQ(request->nonceStr, "5K8264ILTKCH16CQ");
    EXPECT_EQ(request->timeStamp, 4294967295u);
    EXPECT_EQ(request->package, "Sign=WXPay");
    EXPECT_EQ(request->sign, "C380BEC2BFD727A4B6845133519F3AD6");

    ASSERT_TRUE(pf::pay::WeChatClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kPaySuccessText);
    tapAlert("确定");
    EXPECT_FALSE(pf::pay::WeChatClient::answer(pf::pay::Outcome::Success)) << "nothing waits any more";
    pay("商品", "说明", "1.00", payment::kChannelWeChat, std::nullopt, "T2");
    ASSERT_TRUE(pf::pay::WeChatClient::answer(pf::pay::Outcome::Cancel));
    loop_->runUntilIdle();
    EXPECT_EQ(posted_, (std::vector<std::string>{"success", "failed with 0 alerts up"}));
}

// One payment per order, mended: an order a payment application has answered paid is not handed over again, on
// either channel; a failed or cancelled one may be paid again.
TEST_F(Launcher, AnOrderAnsweredPaidIsNotHandedOverAgain) {
    for (const std::int64_t channel : {payment::kChannelAlipay, payment::kChannelWeChat}) {
        SCOPED_TRACE(channel);
        const std::string order = "P" + std::to_string(channel);
        const auto answer = [channel](pf::pay::Outcome outcome) {
            return channel == payment::kChannelAlipay ? pf::pay::AlipayClient::answer(outcome)
                                                      : pf::pay::WeChatClient::answer(outcome);
        };
        const auto handed = [] {
            return pf::pay::AlipayClient::handedOrders().size() + pf::pay::WeChatClient::sentRequests().size();
        };
        pay("商品", "说明", "1.00", channel, std::nullopt, order);
        ASSERT_TRUE(answer(pf::pay::Outcome::Cancel));
        loop_->runUntilIdle();
        dismissAlerts();
        EXPECT_FALSE(payment::isPaidForApplication(order));
        pay("商品", "说明", "1.00", channel, std::nullopt, order);
        ASSERT_TRUE(answer(pf::pay::Outcome::Success));
        loop_->runUntilIdle();
        tapAlert("确定");
        EXPECT_TRUE(payment::isPaidForApplication(order));
        const auto before = handed();
        pay("商品", "说明", "1.00", channel, std::nullopt, order);
        EXPECT_EQ(alertText(), payment::kAlreadyPaidText);
        EXPECT_EQ(handed(), before) << "nothing handed to a payment application";
        dismissAlerts();
        loop_->runUntilIdle();
    }
}

TEST_F(Launcher, AnUnsupportedChannelOnlySaysSo) {
    pay("商品", "说明", "1.00", payment::kChannelChoose);
    EXPECT_EQ(alertText(), payment::kUnsupportedChannelText);
    EXPECT_TRUE(posted_.empty());
    EXPECT_TRUE(pf::pay::AlipayClient::handedOrders().empty());
    EXPECT_TRUE(pf::pay::WeChatClient::sentRequests().empty());
}

// The watch top-up channel screen confirms an Alipay success itself.
class TopUpChannelScreen : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    bool confirmsAlipaySuccessItself() const override { return true; }
};

TEST_F(Launcher, OnTheTopUpChannelScreenASuccessIsOnlyConfirmed) {
    nav_->pushViewController(std::make_shared<TopUpChannelScreen>(), false);
    loop_->runUntilIdle();
    pay("商品", "说明", "1.00", payment::kChannelAlipay);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    EXPECT_EQ(posted_, (std::vector<std::string>{"confirm"}));
    EXPECT_EQ(alertText(), "");
    // A failure there (of another order) takes the usual path.
    pay("商品", "说明", "1.00", payment::kChannelAlipay, std::nullopt, "T2");
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Failure));
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kPayFailedText);
}

}  // namespace
