/*
 * Turns a parameter dictionary into a JSON body, adds the band cloud's token when one is kept, and
 * posts it with the application-key headers. SmartBandPOST builds the body through
 * getRequestBodyWithParams, logs it and hands the outcome to one of its two callbacks. A delivered
 * reply may still report a refusal, which isSmartBandResponseOK tells apart. The two date helpers
 * differ in zone: text is read as GMT but written in the device's zone.
 */
#include "app/Classes/Common/SmartBandNetwork.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/LoggedFields.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"

namespace Townpass {

std::string json(const pf::Value& value) { return jsonDump(jsonFromValue(value)); }

namespace {

// The band cloud's token from the keychain; one that an earlier version left in the plain settings is moved there
// first (and so leaves the settings).
std::optional<std::string> bandCloudToken() {
    constexpr const char* kPlainTokenSetting = "token";
    auto& settings = pf::UserDefaults::standard();
    if (auto plain = settings.object(kPlainTokenSetting)) {
        // Saved to the keychain before the setting is removed, so the token is not dropped between
        // the two steps. A stored null has nothing to save and is only removed.
        if (!plain->isNull()) saveSessionSecret(kBandCloudTokenKey, settings.stringForKey(kPlainTokenSetting));
        settings.remove(kPlainTokenSetting);
        settings.setNeedsSynchronize();
    }
    return sessionSecret(kBandCloudTokenKey);
}

}  // namespace

JSON getRequestBodyWithParams(const pf::Dict* params) {
    JSON body = JSON::object();
    if (params) {
        for (const auto& [key, value] : *params) {
            // A date of 1.5 seconds goes out as the number 1500.0, and a nested {"a":1} goes out
            // as a string holding that JSON, not as an object.
            if (value.isDate())
                body[key] = value.asDate().seconds * 1000.0;
            else if (value.isDict() || value.isArray())
                body[key] = json(value);
            else
                body[key] = jsonFromValue(value);
        }
    }
    // Added after the parameters, so a kept token replaces a "token" the caller passed.
    if (auto token = bandCloudToken()) body["token"] = *token;
    return body;
}

std::shared_ptr<pf::net::DataTask> SmartBandPOST(const std::string& url, const pf::Dict& parameters,
                                                 Network::Success success, Network::Failure failure,
                                                 std::string_view method) {
    pf::checkMainThread("SmartBandPOST");
    const JSON body = getRequestBodyWithParams(&parameters);
    pf::net::Request request;  // made directly: no session cookie
    request.method = "POST";
    request.url = url;
    Network::applyRequestLimits(request);
    pf::log(loggedText(method, "SmartWatRequest:" + jsonDump(body) + "\nServer:" + url + "\n"));
    // The body sent is indented by two; only the log line above uses the compact form.
    const std::string pretty = jsonDump(body, 2);
    request.body.assign(pretty.begin(), pretty.end());
    auto settings = pf::env().getShared<AppSettings>();
    request.setHeader("Accept", "text/plain");
    request.setHeader("wr_appkey", settings->bandAppKey);
    request.setHeader("wr_appsecret", settings->bandAppSecret);
    request.setHeader("wr_channel", settings->bandChannel);
    auto task = Network::reqManager()->dataTask(
        std::move(request),
        [success = std::move(success), failure = std::move(failure)](const pf::net::DataResult& result) {
            // Either callback may be empty, and the outcome is then dropped.
            if (result) {
                if (success) success(Reply(result->object));
            } else if (failure) {
                failure(result.error());
            }
        });
    task->resume();
    return task;
}

bool isSmartBandResponseOK(const Reply& reply) {
    auto success = reply.text("success");
    return success && pf::text::integerValue(*success) == 1;
}

std::optional<double> getDateTimeFromStringForServer(const std::string& text) {
    return pf::parseDate(text, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt());
}

std::string getDateTimeString(double date) { return pf::formatDate(date, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::device()); }

}  // namespace Townpass
