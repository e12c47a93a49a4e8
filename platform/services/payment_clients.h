// The two payment applications as the handset would have them, and the clients the application talks to them
// through.
//
// Alipay takes a signed order text and the scheme to return under; it checks the order's signature with the
// merchant's public key (a bad signature is always answered with failure, as the real one does), waits for its
// user, and returns to the application through the URL-opening path: "<scheme>://safepay/?resultStatus=..&result=..".
// WeChat Pay takes a pay request, waits, and answers through the response handler the application installed.
// Which answer the user gives is the simulator's or the test's choice (`answer`). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf::pay {

// What the user does in the payment application.
enum class Outcome { Success, Failure, Cancel };
// "success", "failure", "cancel"; none for another text.
std::optional<Outcome> outcomeNamed(std::string_view name);

// Where URLs opened into the application go (the application delegate's URL opening). Installed by the
// application; without one, a payment application answers through its completion instead.
void setApplicationURLHandler(std::function<bool(const std::string& url)> handler);

// A signed order text as the payment application reads it: `key="value"` fields joined by "&", the last two
// "sign" (percent-escaped Base64) and "sign_type". The signature covers everything before "&sign=".
struct AlipayOrder {
    std::string signedPart;             // the text the signature covers
    std::vector<std::pair<std::string, std::string>> fields;  // of the signed part, in order
    std::string sign;                   // as written (escaped)
    std::string signType;
    std::optional<std::string> field(std::string_view key) const;
};
// The one reader of order texts (bounded: at most 64 KiB and 64 fields); an error for anything else.
pf::Result<AlipayOrder> parseAlipayOrder(std::string_view text);

class AlipayClient {
public:
    using Completion = std::function<void(const Dict& result)>;

    // The payment application opens with the order and waits for its user; an order handed over meanwhile
    // replaces the waiting one.
    static void payOrder(const std::string& orderString, const std::string& fromScheme, Completion completion);
    // The merchant public key (PEM) the application checks signatures with; "": no key, every order refused.
    static void setMerchantPublicKey(std::string pem);
    // The same key, asked of `source` when the first order is handed over (it may wait for the key to be made).
    static void setMerchantPublicKeySource(std::function<std::string()> source);
    // No key is known for the merchant's server (one the handset is pointed at without its key): orders are taken
    // without a check of their signature, and each says so (Waiting::signatureChecked is false).
    static void takeOrdersUnchecked();

    struct Waiting {
        std::string orderString;
        std::string scheme;
        bool signatureValid = false;
        bool signatureChecked = true;  // false: taken unchecked (takeOrdersUnchecked), its signature not judged
        std::string tradeNo;  // the order's "out_trade_no" ("" when unreadable)
    };
    static std::optional<Waiting> waiting();
    // Every order text handed over, in order.
    static std::vector<std::string> handedOrders();

    // The user ends the payment: "9000" success, "4000" failure, "6001" cancel; a bad signature is answered
    // "4000" whatever the user chose (one not checked is not judged). The result's "result" repeats the signed part of the order. False when no
    // payment waits.
    static bool answer(Outcome outcome);

    // The application's side: the result carried by a return URL whose host is "safepay" ("resultStatus",
    // "memo", "result"; a URL without a status is a cancellation).
    static void processOrderWithPaymentResult(const std::string& url, std::function<void(const Dict&)> callback);
    // A return URL with the host "platformapi": the authorisation result.
    static void processAuthResult(const std::string& url, std::function<void(const Dict&)> callback);
};

struct PayReq {
    std::string partnerId;
    std::string prepayId;
    std::string nonceStr;
    std::uint32_t timeStamp = 0;
    std::string package;
    std::string sign;
};

struct WeChatResponse {
    bool isPayResponse = false;
    int errCode = 0;  // 0 paid, -1 failed, -2 cancelled
    std::string errStr;
};

class WeChatClient {
public:
    static void registerApp(const std::string& appId, const std::string& description);
    static std::string registeredAppId();
    // A URL of the WeChat application's own scheme: its response goes to `receiver`. Other URLs are ignored.
    static bool handleOpenURL(const std::string& url, const std::function<void(const WeChatResponse&)>& receiver);
    static void setScheme(std::string scheme);  // the scheme WeChat returns with ("wx" + application id)

    // Where pay responses go (the application delegate's response handler).
    static void setResponseHandler(std::function<void(const WeChatResponse&)> handler);
    // The WeChat application opens with the request and waits; false when no application is registered.
    static bool sendReq(const PayReq& request);
    static std::optional<PayReq> waiting();
    static std::vector<PayReq> sentRequests();
    // The user ends the payment; the response reaches the response handler. False when no payment waits.
    static bool answer(Outcome outcome);
};

}  // namespace pf::pay
