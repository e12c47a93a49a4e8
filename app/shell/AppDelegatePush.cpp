// Notifications, push registration and the URLs that other applications open into this one.
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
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

std::string textOf(const pf::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isNumber()) return pf::text::formatNumber(v.numberOr(0));
    return {};
}

// "aps" -> "alert": a text, or a dictionary whose "body" is the text.
std::string alertText(const pf::Dict& payload) {
    const pf::Value alert = pf::Value(payload)["aps"]["alert"];  // a copy: the temporary it is read from goes
    return alert.isDict() ? textOf(alert["body"]) : textOf(alert);
}

std::string deviceTokenText(const pf::Bytes& token) {
    const std::string text = pf::text::replaceAll(pf::push::tokenDescription(token), " ", "");
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

}  // namespace

pf::Result<PushSubscription> parsePushSubscription(const Townpass::Reply& reply) {
    if (!reply.isObject()) return Townpass::replyError(kPushSubscribeMethod, "not an object");
    return PushSubscription{reply.result() == "OK", reply.text("resultMsg").value_or("")};
}

void AppDelegate::didRegisterUserNotificationSettings() {
    pf::push::RemoteNotifications::shared().registerForRemoteNotifications();
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const pf::Bytes& deviceToken) {
    const std::string token = deviceTokenText(deviceToken);
    pf::log("device token: " + pf::push::tokenDescription(deviceToken));
    auto& channel = pf::push::PushChannel::shared();
    channel.registerDeviceToken(deviceToken);
    channel.bindChannel([token](const std::optional<pf::Dict>& result, const std::optional<pf::Error>& error) {
        if (!result || error) return;
        const pf::Value code = pf::Value(*result)["error_code"];  // a copy: the temporary it is read from goes
        const auto codeNumber = code.isString() ? pf::text::integerValue(code.asString())
                                                : static_cast<std::int64_t>(code.numberOr(-1));
        if (codeNumber != 0) return;
        pf::env().get<AppDelegate>().registToTownpassPushServerWithDeviceToken(token);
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
    JSON record = {{"clazz", "PushObj"},
                   {"token", deviceToken},
                   {"uuid", Townpass::UUIDFromVendor()},
                   {"platform", "IPHONE"},
                   {"appId", pf::Bundle::main().identifier},
                   {"baiduUserId", channel.getUserId()},
                   {"baiduChannelId", channel.getChannelId()}};
    JSON envelope = {{"clazz", "RqstMsg"},
                     {"pf", "IPHONE"},
                     {"serMethod", kPushSubscribeMethod},
                     {"userid", Townpass::currentUserID()},
                     {"parameters", JSON::array({record})}};
    Network::POST(
        pf::env().get<AppSettings>().pushEndpoint(), envelope,
        [](const Townpass::Reply& reply) {
            auto subscription = parsePushSubscription(reply);
            if (!subscription)
                pf::log("push.subscribe: " + subscription.error().message);
            else if (!subscription->accepted)
                pf::log("push.subscribe refused: " + subscription->message);
            else
                pf::log("push.subscribe done");
        },
        [](const pf::net::NetError& error) {
            pf::log("push.subscribe failed: " + error.message);
            Townpass::handleRequestFailureWithSessionDataTask(nullptr, error);
        });
}

// Each alert keeps the payload it was shown for, so "查看" opens that payload's link even when a later
// notification has arrived meanwhile.
void AppDelegate::didReceiveRemoteNotification(const pf::Dict& userInfo) {
    pf::logRedacted("remote notification: " + std::to_string(userInfo.size()) + " members");
    if (isLaunchFromPush_) {
        isLaunchFromPush_ = false;
        return;
    }
    const pf::Value payload(userInfo);
    const std::string text = alertText(userInfo);
    if (!textOf(payload["action"]).empty()) {
        launchUserInfo = userInfo;
        Townpass::loadMessage(text, pf::Bundle::main().displayName, "取消", {}, "查看", [payload] {
            shell::handleAction(textOf(payload["action"]), textOf(payload["id"]), "0");
            auto& delegate = pf::env().get<AppDelegate>();
            if (pf::Value(delegate.launchUserInfo) == payload) delegate.launchUserInfo = pf::Dict{};
        });
    } else {
        Townpass::loadMessage(text);
    }
    isLaunchFromPush_ = false;
}

bool AppDelegate::handleOpenURL(const std::string& url) {
    if (shell::handleActionUrlString(url, ActionURLOrigin::OtherApplication)) return true;
    auto parsed = pf::net::URL::parse(url);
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
    pf::pay::WeChatClient::handleOpenURL(url, [](const pf::pay::WeChatResponse& response) {
        pf::env().get<AppDelegate>().onResp(response);
    });
    pf::env().get<LaunchServices>().shareReturns.push_back(url);
    return true;
}

void AppDelegate::onResp(const pf::pay::WeChatResponse& response) {
    if (!response.isPayResponse) return;
    Townpass::payment::handleWeChatPayResult(response.errCode, response.errStr);
}

}  // namespace Townpass::shell
