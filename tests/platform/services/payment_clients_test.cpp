// The payment applications' stand-ins: the order reader, the signature check, and where each answer goes.
#include "platform/services/payment_clients.h"

#include <gtest/gtest.h>

#include "platform/net/url.h"
#include "support/test_environment.h"

namespace {

using namespace pf::pay;

TEST(AlipayOrderReader, ReadsSignedOrdersAndRefusesAnythingElse) {
    auto order = parseAlipayOrder(R"(partner="P"&out_trade_no="T1"&body="a=b"&sign="x%2B"&sign_type="RSA")");
    ASSERT_TRUE(order.ok());
    // The signed part is the text before "&sign=", quotes included, since a signature covers exact
    // bytes; field() gives values without their quotes, and sign keeps its percent escape.
    EXPECT_EQ(order->signedPart, R"(partner="P"&out_trade_no="T1"&body="a=b")");
    EXPECT_EQ(order->field("out_trade_no"), "T1");
    EXPECT_EQ(order->field("body"), "a=b");
    EXPECT_EQ(order->sign, "x%2B");
    EXPECT_EQ(order->signType, "RSA");
    // No partner: the order starts with the separator.
    EXPECT_TRUE(parseAlipayOrder(R"(&seller_id="S"&sign="x"&sign_type="RSA")").ok());
    // Seventy well-formed fields in about 550 characters: the shape is fine, so it is the number
    // of fields that gets the order refused.
    std::string many;
    for (int i = 0; i < 70; ++i) many += "&k" + std::to_string(i) + "=\"v\"";
    // In turn: no sign, no sign_type, an unclosed quote, a missing "&", an empty name, too many
    // fields, 70 KiB of text, no text.
    for (const std::string& bad : {std::string(R"(partner="P")"), std::string(R"(partner="P"&sign="x")"),
                                  std::string(R"(partner="P&sign="x"&sign_type="RSA")"),
                                  std::string(R"(partner="P"sign="x"&sign_type="RSA")"),
                                  std::string(R"(="P"&sign="x"&sign_type="RSA")"), many + R"(&sign="x"&sign_type="RSA")",
                                  std::string(70 * 1024, 'a'), std::string()})
        EXPECT_FALSE(parseAlipayOrder(bad).ok()) << bad.substr(0, 60);
}

TEST(AlipayStandIn, ABadSignatureIsAnsweredWithFailureThroughTheApplicationsURL) {
    testing_support::TestEnvironment env;
    std::vector<std::string> opened;
    setApplicationURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    AlipayClient::setMerchantPublicKey("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    EXPECT_FALSE(AlipayClient::answer(Outcome::Success)) << "nothing waits";
    // The order waits until answer() settles it, and "quarn" becomes the scheme of the URL that
    // carries the reply.
    AlipayClient::payOrder(R"(out_trade_no="T1"&sign="eA%3D%3D"&sign_type="RSA")", "quarn", {});
    ASSERT_TRUE(AlipayClient::waiting());
    EXPECT_FALSE(AlipayClient::waiting()->signatureValid);
    EXPECT_EQ(AlipayClient::waiting()->tradeNo, "T1");
    // True means that a waiting order was answered, not that it was paid: Success is asked for,
    // but the bad signature turns the status into 4000.
    EXPECT_TRUE(AlipayClient::answer(Outcome::Success));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("quarn://safepay/?resultStatus=4000&result=", 0), 0u) << opened[0];
    pf::Dict result;
    AlipayClient::processOrderWithPaymentResult(opened[0], [&](const pf::Dict& r) { result = r; });
    // The callback has already run when processOrderWithPaymentResult returns, or result would
    // still be empty here. What comes back is the signed part of the order, without sign and
    // sign_type.
    EXPECT_EQ(pf::Value(result)["result"].stringOr(), R"(out_trade_no="T1")");
    EXPECT_FALSE(AlipayClient::waiting());
}

// Pointed at a server whose key it was not given, the stand-in refused every payment (its key was the sandbox's
// only): it takes the orders unchecked and says so, while a stand-in with a key still judges every signature.
TEST(AlipayStandIn, WithoutTheServersKeyOrdersAreTakenUncheckedAndSaySo) {
    testing_support::TestEnvironment env;
    std::vector<std::string> opened;
    setApplicationURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::string order = R"(out_trade_no="T2"&sign="eA%3D%3D"&sign_type="RSA")";
    AlipayClient::takeOrdersUnchecked();
    AlipayClient::payOrder(order, "quarn", {});
    ASSERT_TRUE(AlipayClient::waiting());
    EXPECT_FALSE(AlipayClient::waiting()->signatureChecked);
    EXPECT_TRUE(AlipayClient::answer(Outcome::Success));
    // Setting a key turns checking on again after takeOrdersUnchecked. The same order with the
    // same Success then gets 4000 instead of 9000, so the key alone makes the difference.
    AlipayClient::setMerchantPublicKey("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    AlipayClient::payOrder(order, "quarn", {});
    EXPECT_TRUE(AlipayClient::waiting()->signatureChecked);
    EXPECT_TRUE(AlipayClient::answer(Outcome::Success));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].rfind("quarn://safepay/?resultStatus=9000&result=", 0), 0u) << opened[0];
    EXPECT_EQ(opened[1].rfind("quarn://safepay/?resultStatus=4000&result=", 0), 0u) << opened[1];
}

TEST(WeChatStandIn, AnswersGoToTheResponseHandlerOnce) {
    testing_support::TestEnvironment env;
    std::vector<int> codes;
    WeChatClient::setResponseHandler([&](const WeChatResponse& r) { codes.push_back(r.errCode); });
    EXPECT_TRUE(WeChatClient::sendReq(PayReq{"p", "wx1", "n", 1, "Sign=WXPay", "s"}));
    EXPECT_TRUE(WeChatClient::answer(Outcome::Cancel));
    // The first answer used up the request, so this one finds nothing waiting and the handler is
    // not called again: codes holds just the -2 of Cancel.
    EXPECT_FALSE(WeChatClient::answer(Outcome::Success));
    EXPECT_EQ(codes, (std::vector<int>{-2}));
    EXPECT_EQ(outcomeNamed("failure"), Outcome::Failure);
    EXPECT_EQ(outcomeNamed("paid"), std::nullopt);
}

TEST(PercentEncoding, OnlyUnreservedCharactersStay) {
    // The last character is three bytes in UTF-8 and becomes three escapes, with upper-case hex
    // digits; a space becomes %20, not "+", and a real "+" becomes %2B.
    EXPECT_EQ(pf::net::percentEncode("aZ09-._~+/= &\"城"), "aZ09-._~%2B%2F%3D%20%26%22%E5%9F%8E");
    EXPECT_EQ(pf::net::percentDecode(pf::net::percentEncode("a+b/c=城")), "a+b/c=城");
}

}  // namespace
