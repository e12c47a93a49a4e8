// The payment launcher: every paid order of the application ends here. It writes and signs the order text for
// Alipay or fills the pay request for WeChat Pay, hands it to that payment application, and turns the answer into
// what the screens wait for: the alert "支付成功！" whose button posts kPaySuccessNotification, or
// kPayFailedNotification followed by the alert "支付失败，请稍后再试".
//
// The signing key the server hands out with an order is used in memory only and cleared after use; a signing
// failure is a payment failure (nothing is handed to the payment application). An answer is taken once, and only
// for the payment that waits for it: a second answer, or one for another order, changes nothing. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/PaymentService.h"
#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

namespace Townpass::payment {

using Townpass::kConfirmPaySuccessNotification;
using Townpass::kPayFailedNotification;
using Townpass::kPaySuccessNotification;
inline constexpr const char* kPaySuccessText = "支付成功！";
inline constexpr const char* kPayFailedText = "支付失败，请稍后再试";
inline constexpr const char* kUnsupportedChannelText = "不支持此支付方式";
inline constexpr const char* kAlreadyPaidText = "该订单已支付，请勿重复支付";

using Townpass::kChannelAlipay;
using Townpass::kChannelChoose;
using Townpass::kChannelWeChat;

// Which operator server the application talks to; it picks the scheme Alipay returns under, and the development
// server's orders are test orders of 0.01 yuan.
enum class OperatorEndpoint { Development, Test, Production };
// Installed at launch by the application (from its server settings); Production until then.
void setOperatorEndpoint(OperatorEndpoint endpoint);
OperatorEndpoint operatorEndpoint();
// "quarndev", "quarntest" or "quarn".
std::string applicationScheme(OperatorEndpoint endpoint);

// The order text Alipay takes: `key="value"` fields joined by "&", values unescaped, an absent value left out
// with its separator.
struct AlipayOrderString {
    std::optional<std::string> partner, sellerID, outTradeNO, subject, body, totalFee, notifyURL;
    std::optional<std::string> service = std::string("mobile.securitypay.pay");
    std::optional<std::string> paymentType = std::string("1");
    std::optional<std::string> inputCharset = std::string("utf-8");

    std::string description() const;
};

// The server's key text as PEM: the PKCS#8 header, the text without line breaks in lines of 79 characters,
// the footer (a key whose length is a multiple of 79 has an empty line before the footer).
std::string privateKeyPEM(std::string_view keyText);
// The signature of the order text (RSA PKCS#1 v1.5 over SHA-1) with the key text, Base64 and percent-escaped;
// none when the key cannot be read, fails its check or does not sign. The key never leaves memory.
std::optional<std::string> doRsa(const std::string& orderText, const std::string& andPartnerPrivKey);

// WeChat Pay data, as the operator server sends it with an order.
struct WeChatPayData {
    std::string partnerId, prepayId, noncestr, timestamp, package, sign;
};

// Starts a payment and returns at once; the answer arrives through handleAliPayResult or
// handleWeChatPayResult. Channel 0 Alipay, 1 WeChat Pay; any other: the alert "不支持此支付方式". An order a payment
// application has already answered paid is not paid again: the loading indicator goes and kAlreadyPaidText shows.
void payWithProductName(std::optional<std::string> productName, std::optional<std::string> productDescription,
                        std::optional<std::string> amount, std::optional<std::string> tradeNO,
                        std::optional<std::string> partnerID, std::optional<std::string> partnerPrivKey,
                        std::optional<std::string> sellerAccount, std::optional<std::string> notifyURL,
                        const WeChatPayData& payData, std::int64_t paymentType);

// Alipay's result dictionary: "resultStatus" "9000" is success (on the watch top-up channel screen only
// ConfirmPaySuccessNotification is posted), anything else failure.
void handleAliPayResult(const pf::Dict& result);
// WeChat Pay's answer: error code 0 is success (on the watch top-up channel screen only
// ConfirmPaySuccessNotification is posted, as for Alipay), anything else failure.
void handleWeChatPayResult(int errCode, const std::string& errStr);
// Whether a payment application has answered the order `tradeNO` paid (in this run of the application).
bool isPaidForApplication(const std::string& tradeNO);
// Whether the order `tradeNO` is the payment handed to a payment application and not answered yet.
bool isPaymentOpen(const std::string& tradeNO);
// The alert "支付成功！" whose button posts kPaySuccessNotification.
void paySuccessHandler();
// Posts kPayFailedNotification, then shows the alert "支付失败，请稍后再试".
void payFailedHandler();

// Starts the payment of a feature's order (PaymentService::pay): the notify address is the operator's base followed by
// the order's notifyAsynUrl; the partner key is cleared afterwards.
void payOrder(PaymentOrder& order);

}  // namespace Townpass::payment
