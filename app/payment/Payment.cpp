#include "app/payment/Payment.h"

#include "platform/foundation/environment.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/net/url.h"
#include "platform/services/payment_clients.h"

namespace Townpass::payment {
namespace {

constexpr std::size_t kPEMLineLength = 79;
constexpr const char* kTestPrefix = "测试-";

// The payment handed to a payment application and not answered yet.
struct Waiting {
    std::int64_t channel = kChannelAlipay;
    std::string tradeNO;
};

// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    OperatorEndpoint endpoint = OperatorEndpoint::Production;
    std::optional<Waiting> waiting;
    std::set<std::string> paid;  // the orders a payment application has answered paid
};
FileState& state() { return pf::env().get<FileState>(); }

// Every field but the first is preceded by "&", so an order without a partner begins with "&seller_id=".
void field(std::string& out, const char* key, const std::optional<std::string>& value, bool first = false) {
    if (!value) return;
    if (!first) out += '&';
    out += key;
    out += "=\"";
    out += *value;
    out += '"';
}

// The answer is for the payment that waits: takes it (once) when it is; false otherwise. An answer that names no
// order (`tradeNO` none) is for the one payment that waits on its channel.
// A taken answer of success makes its order paid for the application.
bool takeWaiting(std::int64_t channel, const std::optional<std::string>& tradeNO, bool paid) {
    std::lock_guard lock(state().mutex);
    auto& waiting = state().waiting;
    if (!waiting || waiting->channel != channel || (tradeNO && *tradeNO != waiting->tradeNO)) return false;
    if (paid && !waiting->tradeNO.empty()) state().paid.insert(waiting->tradeNO);
    waiting.reset();
    return true;
}

void setWaiting(std::int64_t channel, std::string tradeNO) {
    std::lock_guard lock(state().mutex);
    state().waiting = Waiting{channel, std::move(tradeNO)};
}

// The order an Alipay result speaks of: its "result" repeats the order text; none when it names no order.
std::optional<std::string> resultTradeNO(const pf::Dict& result) {
    const pf::Value* text = result.find("result");
    if (!text || !text->isString() || text->asString().empty()) return std::nullopt;
    const std::string& s = text->asString();
    const std::string key = "out_trade_no=\"";
    auto at = s.find(key);
    if (at == std::string::npos) return std::nullopt;
    at += key.size();
    auto end = s.find('"', at);
    return end == std::string::npos ? std::string() : s.substr(at, end - at);
}

bool isTopUpChannelScreenCurrent() {
    auto screen = currentScreen();
    const auto* behaviour = screen ? screenBehaviour(*screen) : nullptr;
    return behaviour && behaviour->confirmsAlipaySuccessItself();
}

}  // namespace

void setOperatorEndpoint(OperatorEndpoint endpoint) {
    std::lock_guard lock(state().mutex);
    state().endpoint = endpoint;
}

OperatorEndpoint operatorEndpoint() {
    std::lock_guard lock(state().mutex);
    return state().endpoint;
}

std::string applicationScheme(OperatorEndpoint endpoint) {
    switch (endpoint) {
        case OperatorEndpoint::Development: return "quarndev";
        case OperatorEndpoint::Test: return "quarntest";
        case OperatorEndpoint::Production: break;
    }
    return "quarn";
}

std::string AlipayOrderString::description() const {
    std::string out;
    field(out, "partner", partner, true);
    field(out, "seller_id", sellerID);
    field(out, "out_trade_no", outTradeNO);
    field(out, "subject", subject);
    field(out, "body", body);
    field(out, "total_fee", totalFee);
    field(out, "notify_url", notifyURL);
    field(out, "service", service);
    field(out, "payment_type", paymentType);
    field(out, "_input_charset", inputCharset);
    return out;
}

std::string privateKeyPEM(std::string_view keyText) {
    std::string body;
    body.reserve(keyText.size());
    for (char c : keyText)
        if (c != '\r' && c != '\n') body.push_back(c);
    std::string pem = "-----BEGIN PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < body.size(); ++i) {
        pem.push_back(body[i]);
        if ((i + 1) % kPEMLineLength == 0) pem.push_back('\n');
    }
    pf::crypto::cleanse(body);
    pem += "\n-----END PRIVATE KEY-----";
    return pem;
}

std::optional<std::string> doRsa(const std::string& orderText, const std::string& andPartnerPrivKey) {
    std::string pem = privateKeyPEM(andPartnerPrivKey);
    auto signature = pf::crypto::rsaSign(pem, orderText, pf::crypto::RsaDigest::Sha1, true);
    pf::crypto::cleanse(pem);
    if (!signature) {
        pf::log("rsa_private read error : private key is NULL");
        return std::nullopt;
    }
    return pf::net::percentEncode(pf::crypto::base64Encode(*signature));
}

void payWithProductName(std::optional<std::string> productName, std::optional<std::string> productDescription,
                        std::optional<std::string> amount, std::optional<std::string> tradeNO,
                        std::optional<std::string> partnerID, std::optional<std::string> partnerPrivKey,
                        std::optional<std::string> sellerAccount, std::optional<std::string> notifyURL,
                        const WeChatPayData& payData, std::int64_t paymentType) {
    // One payment per order: an order already answered paid is not handed to a payment application again.
    if (tradeNO && isPaidForApplication(*tradeNO)) {
        if (partnerPrivKey) pf::crypto::cleanse(*partnerPrivKey);
        hideLoadingView();
        loadMessage(kAlreadyPaidText);
        return;
    }
    const OperatorEndpoint endpoint = operatorEndpoint();
    const std::string scheme = applicationScheme(endpoint);
    if (endpoint == OperatorEndpoint::Development) {
        productDescription = kTestPrefix + productDescription.value_or("");
        productName = kTestPrefix + productName.value_or("");
        amount = "0.01";
    }
    if (amount && pf::text::doubleValue(*amount) < 0) amount = "0";

    if (paymentType == kChannelWeChat) {
        pf::pay::PayReq request;
        request.partnerId = payData.partnerId;
        request.prepayId = payData.prepayId;
        request.nonceStr = payData.noncestr;
        request.timeStamp = static_cast<std::uint32_t>(pf::text::integerValue(payData.timestamp));
        request.package = payData.package;
        request.sign = payData.sign;
        setWaiting(kChannelWeChat, tradeNO.value_or(""));
        pf::pay::WeChatClient::sendReq(request);
        pf::logRedacted("partid=" + request.partnerId + "\nprepayid=" + request.prepayId + "\nnoncestr=" +
                        request.nonceStr + "\ntimestamp=" + std::to_string(request.timeStamp) + "\npackage=" +
                        request.package + "\nsign=" + request.sign);
        return;
    }
    if (paymentType != kChannelAlipay) {
        loadMessage(kUnsupportedChannelText);
        return;
    }

    AlipayOrderString order;
    order.partner = std::move(partnerID);
    order.sellerID = std::move(sellerAccount);
    order.outTradeNO = tradeNO;
    order.subject = productName;
    order.body = productDescription && !productDescription->empty() ? productDescription : productName;
    order.totalFee = std::move(amount);
    order.notifyURL = std::move(notifyURL);
    const std::string orderText = order.description();

    std::string key = partnerPrivKey.value_or("");
    auto signature = doRsa(orderText, key);
    pf::crypto::cleanse(key);
    if (partnerPrivKey) pf::crypto::cleanse(*partnerPrivKey);
    if (!signature) {
        // Nothing is handed over with a missing signature: the payment has failed.
        payFailedHandler();
        return;
    }
    const std::string signedText = orderText + "&sign=\"" + *signature + "\"&sign_type=\"RSA\"";
    setWaiting(kChannelAlipay, tradeNO.value_or(""));
    pf::pay::AlipayClient::payOrder(signedText, scheme, [](const pf::Dict& result) {
        pf::logRedacted("reslut = " + pf::Value(result)["resultStatus"].stringOr());
        handleAliPayResult(result);
    });
}

void handleAliPayResult(const pf::Dict& result) {
    const pf::Value* status = result.find("resultStatus");
    const bool paid = status && status->isString() && status->asString() == "9000";
    // An answer that names an order is taken only for the order that waits; one that names none (the client's
    // answer without its order text) is for the one Alipay payment that waits, and refused when none does.
    const auto tradeNO = resultTradeNO(result);
    if (!takeWaiting(kChannelAlipay, tradeNO, paid)) {
        pf::log("an Alipay result for no waiting payment is ignored");
        return;
    }
    if (!paid) {
        payFailedHandler();
        return;
    }
    if (isTopUpChannelScreenCurrent()) {
        pf::NotificationCenter::defaultCenter().post(kConfirmPaySuccessNotification);
        return;
    }
    paySuccessHandler();
}

void handleWeChatPayResult(int errCode, const std::string& errStr) {
    if (!takeWaiting(kChannelWeChat, std::nullopt, errCode == 0)) {
        pf::log("a WeChat Pay answer for no waiting payment is ignored");
        return;
    }
    if (errCode == 0) {
        pf::log("WeChat pay retcode = 0");
        // A paid watch top-up goes on to its write whichever application paid it.
        if (isTopUpChannelScreenCurrent()) {
            pf::NotificationCenter::defaultCenter().post(kConfirmPaySuccessNotification);
            return;
        }
        paySuccessHandler();
        return;
    }
    pf::log("错误，retcode = " + std::to_string(errCode) + ", retstr = " + errStr);
    payFailedHandler();
}

void paySuccessHandler() {
    const auto post = [] { pf::NotificationCenter::defaultCenter().post(kPaySuccessNotification); };
    // The outcome is settled whatever is on screen: when another alert is up (a screen's question, say), the success
    // alert cannot show yet (one alert at a time), so the screens hear of it at once, and the person is told once
    // that alert has closed.
    if (loadMessage(kPaySuccessText, post)) return;
    post();
    loadMessageAfterAlerts(kPaySuccessText);
}

void payFailedHandler() {
    pf::NotificationCenter::defaultCenter().post(kPayFailedNotification);
    loadMessage(kPayFailedText, AlertHandler{});
}

bool isPaidForApplication(const std::string& tradeNO) {
    std::lock_guard lock(state().mutex);
    return !tradeNO.empty() && state().paid.count(tradeNO) > 0;
}

bool isPaymentOpen(const std::string& tradeNO) {
    std::lock_guard lock(state().mutex);
    return !tradeNO.empty() && state().waiting && state().waiting->tradeNO == tradeNO;
}

}  // namespace Townpass::payment
