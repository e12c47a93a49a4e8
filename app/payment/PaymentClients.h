// The payment applications' clients as the application sees them: each takes back the URL its application opens
// when it returns, and reports the result. Which result comes back is the simulator's or the test's choice: it is
// carried in the return URL's query ("resultStatus=9000" for Alipay, "errCode=0" for WeChat Pay).
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/value.h"

struct WeChatResponse {
    bool isPayResponse = false;
    int errCode = 0;
    std::string errStr;
};

class AlipayClient {
public:
    // A return URL with the host "safepay": the result dictionary ("resultStatus", "memo", "result").
    static void processOrderWithPaymentResult(const std::string& url, std::function<void(const pf::Dict&)> callback);
    // A return URL with the host "platformapi": the authorisation result.
    static void processAuthResult(const std::string& url, std::function<void(const pf::Dict&)> callback);
};

class WeChatClient {
public:
    static void registerApp(const std::string& appId, const std::string& description);
    static std::string registeredAppId();
    // A URL of the WeChat application's own scheme: its response goes to `receiver`. Other URLs are ignored.
    static bool handleOpenURL(const std::string& url, const std::function<void(const WeChatResponse&)>& receiver);
    static void setScheme(std::string scheme);  // the scheme WeChat returns with ("wx" + application id)
};

