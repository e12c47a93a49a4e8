/*
 * Plays two payment applications inside the process: an order or request is kept until someone
 * picks its outcome, which then travels back as a status code. For Alipay, payOrder judges the
 * order's signature and stores it, and answer sends the result either as a return URL, which
 * processOrderWithPaymentResult can unpack again, or straight to the completion. For WeChat,
 * sendReq stores the request and answer calls the installed response handler, while handleOpenURL
 * reads responses that arrive as URLs. The stored data sits in one FileState per environment under
 * one mutex. Both answer functions copy what they need and release that mutex before calling out,
 * so a callback may start the next payment.
 */
#include "platform/services/payment_clients.h"

#include "platform/foundation/environment.h"

#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/url.h"

namespace pf::pay {
namespace {

// Tested before any field is read: a text of exactly 65536 bytes passes and one byte more is
// refused.
constexpr std::size_t kMaxOrderBytes = 64 * 1024;
// Counts "sign" and "sign_type" too, so at most 62 fields remain for the order itself.
constexpr std::size_t kMaxOrderFields = 64;

// Keeps the order and its completion together, so that answer can take both out of the state in a
// single swap.
struct AlipayWaiting {
    AlipayClient::Waiting order;
    AlipayClient::Completion completion;
};

// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::function<bool(const std::string&)> urlHandler;
    std::string merchantKey;
    std::function<std::string()> merchantKeySource;  // asked once, at the first order, when set
    bool unchecked = false;                           // no key for the merchant's server: signatures not checked
    std::optional<AlipayWaiting> alipay;
    // payOrder appends here and nothing in this file trims it, so orders that were replaced or
    // already answered stay listed.
    std::vector<std::string> handedOrders;
    std::string weChatAppId;
    std::string weChatScheme;
    std::function<void(const WeChatResponse&)> weChatHandler;
    std::optional<PayReq> weChat;
    std::vector<PayReq> sentRequests;
};
// Hands out the state without locking it; callers take its mutex before they touch the other
// fields.
FileState& state() { return pf::env().get<FileState>(); }

// The return address another application opened into this one; none when it is not a URL.
std::optional<pf::net::URL> returnURL(const std::string& url) {
    auto parsed = pf::net::URL::parse(url);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// A query item, percent-decoded; "" when absent.
std::string queryText(const pf::net::URL& url, std::string_view name) {
    // An absent item and an empty one look the same to callers, which is why
    // processOrderWithPaymentResult treats both as a cancellation.
    return pf::net::percentDecode(url.queryValue(name).value_or(""));
}

pf::Error orderError(const std::string& what) { return pf::makeError("order text: " + what); }

// An empty key, a sign type other than exactly "RSA" and a signature that is empty or does not
// decode all count as invalid. The signature is still escaped as it stood in the order text, so
// percent-decoding has to come before Base64: "%2B" must first become "+", which is a Base64
// character.
bool signatureValid(const AlipayOrder& order, const std::string& publicKey) {
    if (publicKey.empty() || order.signType != "RSA") return false;
    auto signature = pf::crypto::base64Decode(pf::net::percentDecode(order.sign));
    return signature && !signature->empty() &&
           pf::crypto::rsaVerify(publicKey, order.signedPart, *signature, pf::crypto::RsaDigest::Sha1);
}

}  // namespace

std::optional<Outcome> outcomeNamed(std::string_view name) {
    if (name == "success") return Outcome::Success;
    if (name == "failure") return Outcome::Failure;
    if (name == "cancel") return Outcome::Cancel;
    return std::nullopt;
}

// Installing an empty handler removes the current one, and AlipayClient::answer then falls back to
// the order's completion.
void setApplicationURLHandler(std::function<bool(const std::string& url)> handler) {
    std::lock_guard lock(state().mutex);
    state().urlHandler = std::move(handler);
}

// With a repeated key the first value wins.
std::optional<std::string> AlipayOrder::field(std::string_view key) const {
    for (const auto& [name, value] : fields)
        if (name == key) return value;
    return std::nullopt;
}

// Walks the text field by field; a value ends at the next quote, so values cannot contain one. For
// a="1"&sign="x"&sign_type="RSA" the result is signedPart a="1", one field, sign x and signType
// RSA.
pf::Result<AlipayOrder> parseAlipayOrder(std::string_view text) {
    if (text.size() > kMaxOrderBytes) return orderError("too long");
    AlipayOrder order;
    std::vector<std::pair<std::string, std::string>> all;
    std::size_t pos = 0;
    std::size_t signAt = std::string_view::npos;
    while (pos < text.size()) {
        if (all.size() >= kMaxOrderFields) return orderError("too many fields");
        // Remembered before the "&" is skipped, so that signedPart stops in front of it. In
        // a="1"&sign="x"... the signature field starts at 5, and the first five characters are
        // exactly a="1".
        const std::size_t fieldStart = pos;
        if (text[pos] == '&') ++pos;
        else if (pos != 0) return orderError("fields are not joined by \"&\"");
        const auto eq = text.find("=\"", pos);
        if (eq == std::string_view::npos) return orderError("a field without =\"");
        const auto close = text.find('"', eq + 2);
        if (close == std::string_view::npos) return orderError("an unclosed value");
        std::string key(text.substr(pos, eq - pos));
        // The search for =" can run past a field that lacks it into the next one. The text a&b="1"
        // gives the key a&b, which is refused here.
        if (key.empty() || key.find_first_of("&\"") != std::string::npos) return orderError("a bad key");
        if (key == "sign" && signAt == std::string_view::npos) signAt = fieldStart;
        all.emplace_back(std::move(key), std::string(text.substr(eq + 2, close - eq - 2)));
        pos = close + 1;
    }
    // The size test comes first because the index size - 2 would wrap around with fewer than two
    // fields. An empty text skips the loop and is refused here as well.
    if (signAt == std::string_view::npos || all.size() < 2 || all[all.size() - 2].first != "sign" ||
        all.back().first != "sign_type")
        return orderError("no signature at its end");
    order.signedPart = std::string(text.substr(0, signAt));
    order.sign = all[all.size() - 2].second;
    order.signType = all.back().second;
    // Takes the two signature fields off the end, since they are returned separately.
    all.resize(all.size() - 2);
    order.fields = std::move(all);
    return order;
}

// An order that cannot be parsed is still accepted and waits: its signature counts as invalid and
// its trade number is empty, so answer reports "4000" for it unless orders are taken unchecked.
void AlipayClient::payOrder(const std::string& orderString, const std::string& fromScheme, Completion completion) {
    std::lock_guard lock(state().mutex);
    auto& s = state();
    // Whether the signature counts is fixed at hand-over; changing the key settings later does not
    // affect an order already waiting.
    Waiting waiting{orderString, fromScheme, false, !s.unchecked, ""};
    if (s.merchantKeySource) {
        // Runs with the mutex held, so the source must not call anything here that locks it. It is
        // dropped afterwards, and later orders reuse the key it returned.
        s.merchantKey = s.merchantKeySource();
        s.merchantKeySource = nullptr;
    }
    if (auto order = parseAlipayOrder(orderString)) {
        waiting.signatureValid = signatureValid(*order, s.merchantKey);
        waiting.tradeNo = order->field("out_trade_no").value_or("");
    }
    s.handedOrders.push_back(orderString);
    // The completion of an order replaced here is discarded without being called.
    s.alipay = AlipayWaiting{std::move(waiting), std::move(completion)};
}

// The two key setters and takeOrdersUnchecked exclude each other, and the last call wins. Dropping
// the source here keeps it from overwriting this key at the next order.
void AlipayClient::setMerchantPublicKey(std::string pem) {
    std::lock_guard lock(state().mutex);
    state().merchantKey = std::move(pem);
    state().merchantKeySource = nullptr;
    state().unchecked = false;
}

void AlipayClient::takeOrdersUnchecked() {
    std::lock_guard lock(state().mutex);
    state().merchantKey.clear();
    state().merchantKeySource = nullptr;
    state().unchecked = true;
}

// The old key is cleared at once, but the source is not asked until payOrder runs.
void AlipayClient::setMerchantPublicKeySource(std::function<std::string()> source) {
    std::lock_guard lock(state().mutex);
    state().merchantKey.clear();
    state().merchantKeySource = std::move(source);
    state().unchecked = false;
}

std::optional<AlipayClient::Waiting> AlipayClient::waiting() {
    std::lock_guard lock(state().mutex);
    if (!state().alipay) return std::nullopt;
    return state().alipay->order;
}

std::vector<std::string> AlipayClient::handedOrders() {
    std::lock_guard lock(state().mutex);
    return state().handedOrders;
}

// Ends the waiting payment once; a second call finds nothing and returns false.
bool AlipayClient::answer(Outcome outcome) {
    std::optional<AlipayWaiting> paying;
    std::function<bool(const std::string&)> urlHandler;
    {
        std::lock_guard lock(state().mutex);
        // Emptying the slot under the lock and calling out after it lets the callback hand over a
        // new order without deadlocking or having that order wiped.
        paying.swap(state().alipay);
        urlHandler = state().urlHandler;
    }
    if (!paying) return false;
    std::string status = outcome == Outcome::Success ? "9000" : outcome == Outcome::Cancel ? "6001" : "4000";
    // Overrides a cancellation too: a user who cancels an order with a bad signature yields
    // "4000", not "6001".
    if (paying->order.signatureChecked && !paying->order.signatureValid) status = "4000";
    std::string result;
    // Stays empty when the order text cannot be parsed; the success marker is added for "9000"
    // alone.
    if (auto order = parseAlipayOrder(paying->order.orderString))
        result = order->signedPart + (status == "9000" ? "&success=\"true\"" : "");
    // The URL handler takes precedence, and the completion is not called when one is installed.
    if (urlHandler) {
        // The result contains "&", "=" and quotes, which would split the query if they were not
        // escaped; queryText undoes this on the receiving side.
        urlHandler(paying->order.scheme + "://safepay/?resultStatus=" + status +
                   "&result=" + pf::net::percentEncode(result));
    } else if (paying->completion) {
        paying->completion(Dict{{"resultStatus", status}, {"memo", ""}, {"result", result}});
    }
    return true;
}

// A URL that does not parse or has another host is dropped without calling the callback.
void AlipayClient::processOrderWithPaymentResult(const std::string& url, std::function<void(const Dict&)> callback) {
    auto parsed = returnURL(url);
    if (!parsed || parsed->host != "safepay" || !callback) return;
    std::string status = queryText(*parsed, "resultStatus");
    if (status.empty()) status = "6001";  // the user left the payment
    callback(Dict{{"resultStatus", status}, {"memo", ""}, {"result", queryText(*parsed, "result")}});
}

// Unlike the payment result, a missing status is passed on as "" and not turned into a
// cancellation.
void AlipayClient::processAuthResult(const std::string& url, std::function<void(const Dict&)> callback) {
    auto parsed = returnURL(url);
    if (!parsed || parsed->host != "platformapi" || !callback) return;
    callback(Dict{{"resultStatus", queryText(*parsed, "resultStatus")}});
}

void WeChatClient::registerApp(const std::string& appId, const std::string& description) {
    std::lock_guard lock(state().mutex);
    state().weChatAppId = appId;
    // Fills in a default only: the id "123" gives "wx123", but a scheme that is already set
    // survives, even when another id is registered later.
    if (state().weChatScheme.empty()) state().weChatScheme = "wx" + appId;
}

std::string WeChatClient::registeredAppId() {
    std::lock_guard lock(state().mutex);
    return state().weChatAppId;
}

// An empty scheme makes handleOpenURL refuse every URL until a scheme is set again or registerApp
// supplies the default.
void WeChatClient::setScheme(std::string scheme) {
    std::lock_guard lock(state().mutex);
    state().weChatScheme = std::move(scheme);
}

// Reports to the given receiver, not to the installed response handler, and leaves a waiting
// request untouched. The result is true for a matching URL even without a receiver.
bool WeChatClient::handleOpenURL(const std::string& url, const std::function<void(const WeChatResponse&)>& receiver) {
    std::string scheme;
    {
        std::lock_guard lock(state().mutex);
        scheme = state().weChatScheme;
    }
    auto parsed = returnURL(url);
    // The configured scheme is lowered before the comparison, so a mixed-case "wxAb" matches a URL
    // whose parsed scheme is "wxab".
    if (scheme.empty() || !parsed || !parsed->hasAuthority || parsed->scheme != pf::text::toLowerAscii(scheme))
        return false;
    WeChatResponse response;
    response.isPayResponse = parsed->host == "pay";
    response.errCode = static_cast<int>(pf::text::integerValue(queryText(*parsed, "errCode")));
    response.errStr = queryText(*parsed, "errStr");
    if (receiver) receiver(response);
    return true;
}

void WeChatClient::setResponseHandler(std::function<void(const WeChatResponse&)> handler) {
    std::lock_guard lock(state().mutex);
    state().weChatHandler = std::move(handler);
}

bool WeChatClient::sendReq(const PayReq& request) {
    std::lock_guard lock(state().mutex);
    // Replaces a request that is still waiting, while sentRequests keeps both.
    state().weChat = request;
    state().sentRequests.push_back(request);
    return true;
}

std::optional<PayReq> WeChatClient::waiting() {
    std::lock_guard lock(state().mutex);
    return state().weChat;
}

std::vector<PayReq> WeChatClient::sentRequests() {
    std::lock_guard lock(state().mutex);
    return state().sentRequests;
}

// Takes the request out under the lock and calls the handler after releasing it, as the Alipay
// side does. Without a handler the request is still used up and the result is true.
bool WeChatClient::answer(Outcome outcome) {
    std::optional<PayReq> paying;
    std::function<void(const WeChatResponse&)> handler;
    {
        std::lock_guard lock(state().mutex);
        paying.swap(state().weChat);
        handler = state().weChatHandler;
    }
    if (!paying) return false;
    WeChatResponse response;
    response.isPayResponse = true;
    response.errCode = outcome == Outcome::Success ? 0 : outcome == Outcome::Cancel ? -2 : -1;
    response.errStr = outcome == Outcome::Success ? "" : outcome == Outcome::Cancel ? "用户取消" : "支付失败";
    if (handler) handler(response);
    return true;
}

}  // namespace pf::pay
