#include "app/payment/PaymentClients.h"

#include "platform/foundation/environment.h"

#include <mutex>

#include "platform/foundation/text.h"

namespace {
// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::string appId;
    std::string scheme;
};
FileState& state() { return pf::env().get<FileState>(); }
}  // namespace

std::string hostOfAnyURL(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    auto start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (auto colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);
    return pf::text::toLowerAscii(host);
}

std::string queryValue(const std::string& url, const std::string& name) {
    auto q = url.find('?');
    if (q == std::string::npos) return {};
    std::string query = url.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    for (const auto& item : pf::text::split(query, "&")) {
        auto eq = item.find('=');
        if (eq != std::string::npos && item.compare(0, eq, name) == 0) return item.substr(eq + 1);
    }
    return {};
}

void AlipayClient::processOrderWithPaymentResult(const std::string& url, std::function<void(const pf::Dict&)> callback) {
    if (hostOfAnyURL(url) != "safepay" || !callback) return;
    std::string status = queryValue(url, "resultStatus");
    if (status.empty()) status = "6001";  // the user left the payment
    callback(pf::Dict{{"resultStatus", status}, {"memo", ""}, {"result", queryValue(url, "result")}});
}

void AlipayClient::processAuthResult(const std::string& url, std::function<void(const pf::Dict&)> callback) {
    if (hostOfAnyURL(url) != "platformapi" || !callback) return;
    callback(pf::Dict{{"resultStatus", queryValue(url, "resultStatus")}});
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
    if (scheme.empty() || !pf::text::startsWith(pf::text::toLowerAscii(url), pf::text::toLowerAscii(scheme) + "://"))
        return false;
    WeChatResponse response;
    response.isPayResponse = hostOfAnyURL(url) == "pay";
    response.errCode = static_cast<int>(pf::text::integerValue(queryValue(url, "errCode")));
    response.errStr = queryValue(url, "errStr");
    if (receiver) receiver(response);
    return true;
}
