#include "app/payment/PaymentClients.h"

#include "platform/foundation/environment.h"

#include <mutex>

#include "platform/foundation/text.h"
#include "platform/net/url.h"

namespace {
// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::string appId;
    std::string scheme;
};
FileState& state() { return pf::env().get<FileState>(); }
}  // namespace

namespace {
// The return address another application opened into this one; none when it is not a URL.
std::optional<pf::net::URL> returnURL(const std::string& url) {
    auto parsed = pf::net::URL::parse(url);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// A query item as written, "" when absent.
std::string queryText(const pf::net::URL& url, std::string_view name) { return url.queryValue(name).value_or(""); }
}  // namespace

void AlipayClient::processOrderWithPaymentResult(const std::string& url, std::function<void(const pf::Dict&)> callback) {
    auto parsed = returnURL(url);
    if (!parsed || parsed->host != "safepay" || !callback) return;
    std::string status = queryText(*parsed, "resultStatus");
    if (status.empty()) status = "6001";  // the user left the payment
    callback(pf::Dict{{"resultStatus", status}, {"memo", ""}, {"result", queryText(*parsed, "result")}});
}

void AlipayClient::processAuthResult(const std::string& url, std::function<void(const pf::Dict&)> callback) {
    auto parsed = returnURL(url);
    if (!parsed || parsed->host != "platformapi" || !callback) return;
    callback(pf::Dict{{"resultStatus", queryText(*parsed, "resultStatus")}});
}

void WeChatClient::registerApp(const std::string& appId, const std::string& description) {
    std::lock_guard lock(state().mutex);
    state().appId = appId;
    if (state().scheme.empty()) state().scheme = "wx" + appId;
}

std::string WeChatClient::registeredAppId() {
    std::lock_guard lock(state().mutex);
    return state().appId;
}

void WeChatClient::setScheme(std::string scheme) {
    std::lock_guard lock(state().mutex);
    state().scheme = std::move(scheme);
}

bool WeChatClient::handleOpenURL(const std::string& url, const std::function<void(const WeChatResponse&)>& receiver) {
    std::string scheme;
    {
        std::lock_guard lock(state().mutex);
        scheme = state().scheme;
    }
    auto parsed = returnURL(url);
    if (scheme.empty() || !parsed || !parsed->hasAuthority || parsed->scheme != pf::text::toLowerAscii(scheme))
        return false;
    WeChatResponse response;
    response.isPayResponse = parsed->host == "pay";
    response.errCode = static_cast<int>(pf::text::integerValue(queryText(*parsed, "errCode")));
    response.errStr = queryText(*parsed, "errStr");
    if (receiver) receiver(response);
    return true;
}
