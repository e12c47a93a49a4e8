// Notifications, push registration and the URLs that other applications open into this one.
#include "app/Classes/Common/JSONWriter.h"

#include <nlohmann/json.hpp>
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Settings.h"
#include "app/payment/Payment.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/ActionURL.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LaunchServices.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/url.h"
#include "platform/services/push.h"

namespace Townpass::shell {

namespace {

// "aps" -> "alert": a text, or a dictionary whose "body" is the text.
std::string alertText(const pf::Dict& payload) {
    const pf::Value alert = pf::Value(payload)["aps"]["alert"];  // a copy: the temporary it is read from goes
    // For example, {"aps":{"alert":{"body":"Hello"}}} and {"aps":{"alert":"Hello"}} both give
    // "Hello".
    return alert.isDict() ? valueText(alert["body"]) : valueText(alert);
}

// Turns the printed form of a token into the bare text sent to the server: the spaces go, then the
// first and the last character. A description "<0a1b 2c3d>" becomes "0a1b2c3d"; one shorter than
// two characters gives an empty text.
std::string deviceTokenText(const pf::Bytes& token) {
    const std::string text = pf::text::replaceAll(pf::push::tokenDescription(token), " ", "");
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

}  // namespace

// Builds the whole message and not just its parameters. The device's record is the one element of
// the "parameters" list, and JSON::array states that list outright instead of leaving the braces
// to be interpreted.
Envelope PushSubscribe::envelope(const Request& r) {
    JSON record = {{"clazz", "PushObj"},
                   {"token", r.deviceToken},
                   {"uuid", Townpass::UUIDFromVendor()},
                   {"platform", "IPHONE"},
                   {"appId", pf::Bundle::main().identifier},
                   {"baiduUserId", r.channelUserId},
                   {"baiduChannelId", r.channelId}};
    return JSON{{"clazz", "RqstMsg"},
                {"pf", "IPHONE"},
                {"serMethod", name},
                {"userid", Townpass::currentUserID()},
                {"parameters", JSON::array({record})}};
}

// A refusal is still a parsed reply: any object gives a subscription, accepted only when its
// result is "OK", and a missing "resultMsg" becomes an empty text. Only a reply that is no object
// counts as an error.
pf::Result<PushSubscription> PushSubscribe::parse(const Townpass::Reply& reply) {
    if (!reply.isObject()) return Townpass::replyError(name, "not an object");
    return PushSubscription{reply.result() == "OK", reply.text("resultMsg").value_or("")};
}

// Second step of the registration begun at launch: once the notification settings are registered,
// the device token is asked for.
void AppDelegate::didRegisterUserNotificationSettings() {
    pf::push::RemoteNotifications::shared().registerForRemoteNotifications();
}

// The push channel gets the token first and is then bound. The application's own server hears of
// the device only after the bind has succeeded, since that message also carries the user and
// channel identifiers read from the channel.
void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const pf::Bytes& deviceToken) {
    const std::string token = deviceTokenText(deviceToken);
    pf::log("device token: " + pf::push::tokenDescription(deviceToken));
    auto& channel = pf::push::PushChannel::shared();
    channel.registerDeviceToken(deviceToken);
    // The token text is captured by value, so the callback does not depend on this call's locals.
    channel.bindChannel([token](const std::optional<pf::Dict>& result, const std::optional<pf::Error>& error) {
        if (!result || error) return;
        const pf::Value code = pf::Value(*result)["error_code"];  // a copy: the temporary it is read from goes
        // The code may arrive as text or as a number, so "0" and 0 both pass. A missing code falls
        // back to -1 and so counts as a failed bind, not as success.
        const auto codeNumber = code.isString() ? pf::text::integerValue(code.asString())
                                                : static_cast<std::int64_t>(code.numberOr(-1));
        if (codeNumber != 0) return;
        AppDelegate::sharedAppdelegate().registToTownpassPushServerWithDeviceToken(token);
        auto& service = pf::push::PushChannel::shared();
        service.listTags([](const pf::Array& tags) { pf::log("push tags: " + std::to_string(tags.size())); });
        service.setTag("iPhone", [](bool ok) {
            if (ok) pf::log("push tag iPhone set");
        });
    });
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const std::string& error) {
    pf::log("remote notification registration failed: " + error);
}

void AppDelegate::registToTownpassPushServerWithDeviceToken(const std::string& deviceToken) {
    auto& channel = pf::push::PushChannel::shared();
    (void)call<PushSubscribe>({deviceToken, channel.getUserId(), channel.getChannelId()}, {},
                              [](const CallResult<PushSubscribe>& subscription) {
                                  // A call that failed ends here without a log line of its own; a
                                  // reply that came but was not accepted is logged below with the
                                  // server's message.
                                  if (!subscription) return;
                                  if (!subscription->accepted)
                                      pf::log("push.subscribe refused: " + subscription->message);
                                  else
                                      pf::log("push.subscribe done");
                              });
}

// Each alert keeps the payload it was shown for, so "查看" opens that payload's link even when a later
// notification has arrived meanwhile.
void AppDelegate::didReceiveRemoteNotification(const pf::Dict& userInfo) {
    // The log gets the number of members and none of the payload's content.
    pf::logRedacted("remote notification: " + std::to_string(userInfo.size()) + " members");
    // The launch sequence has already run the action of the notification that started the process
    // and set this flag. The next notification delivered here is therefore swallowed once, so that
    // its action is not offered a second time; later ones show their alerts.
    if (isLaunchFromPush_) {
        isLaunchFromPush_ = false;
        return;
    }
    const pf::Value payload(userInfo);
    const std::string text = alertText(userInfo);
    // A payload with an action gets a second button that runs it; without one there is nothing to
    // open, and the text is shown alone.
    if (!valueText(payload["action"]).empty()) {
        launchUserInfo = userInfo;
        Townpass::loadMessage(text, pf::Bundle::main().displayName, "取消", {}, "查看", [payload] {
            shell::handleAction(valueText(payload["action"]), valueText(payload["id"]), "0");
            auto& delegate = AppDelegate::sharedAppdelegate();
            // The stored payload is cleared only if it is still this alert's. When B arrives while
            // A's alert is open, pressing A's button runs A's action and leaves B stored.
            if (pf::Value(delegate.launchUserInfo) == payload) delegate.launchUserInfo = pf::Dict{};
        });
    } else {
        Townpass::loadMessage(text);
    }
    isLaunchFromPush_ = false;
}

bool AppDelegate::handleOpenURL(const std::string& url) {
    // The application's own action links come first; a URL handled there reaches none of the
    // payment clients below.
    if (shell::handleActionUrlString(url, ActionURLOrigin::OtherApplication)) return true;
    auto parsed = pf::net::URL::parse(url);
    // A URL that does not parse gives an empty host, which matches neither payment host, and it
    // still goes on to the WeChat client.
    const std::string host = parsed ? parsed->host : std::string();
    if (host == "safepay") {
        pf::pay::AlipayClient::processOrderWithPaymentResult(url, [](const pf::Dict& result) {
            pf::log("safepay result: " + pf::Value(result)["resultStatus"].stringOr());
            Townpass::payment::handleAliPayResult(result);
        });
    }
    if (host == "platformapi") {
        pf::pay::AlipayClient::processAuthResult(url, [](const pf::Dict& result) {
            pf::log("platformapi result: " + pf::Value(result)["resultStatus"].stringOr());
        });
    }
    // There is no return after the host checks, so this client sees every URL that was not an
    // action link, including those the two branches above have handled.
    pf::pay::WeChatClient::handleOpenURL(url, [](const pf::pay::WeChatResponse& response) {
        AppDelegate::sharedAppdelegate().onResp(response);
    });
    pf::env().get<LaunchServices>().shareReturns.push_back(url);
    return true;
}

// Responses come here from the handler set at launch and from handleOpenURL. Those that do not
// concern a payment are dropped, so that they cannot settle an order.
void AppDelegate::onResp(const pf::pay::WeChatResponse& response) {
    if (!response.isPayResponse) return;
    Townpass::payment::handleWeChatPayResult(response.errCode, response.errStr);
}

}  // namespace Townpass::shell
