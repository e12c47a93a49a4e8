#include "app/shell/ServerConfig.h"

#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ShellKeys.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/net/url.h"
#include "platform/ui/view.h"

namespace Townpass {

const JSON* member(const JSON& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

namespace {

std::string textOf(const JSON* value) { return value && value->is_string() ? value->get<std::string>() : std::string(); }

void save(const JSON* value, const char* key) {
    TownpassPlartform::saveObject(value ? valueFromJSON(*value) : pf::Value(std::string()), key);
}

// Stored only when the member is a non-empty text.
void saveWhenText(const JSON& msg, const char* name, const char* key) {
    const std::string text = textOf(member(msg, name));
    if (!text.empty()) TownpassPlartform::saveObject(text, key);
}

// Kept when the member is null or the empty text; a missing member stores the empty text.
void saveWhenNotNull(const JSON& msg, const char* name, const char* key) {
    const JSON* value = member(msg, name);
    if (value && (value->is_null() || (value->is_string() && value->get_ref<const std::string&>().empty()))) return;
    save(value, key);
}

std::string storedText(const char* key) { return TownpassPlartform::objectFromUserDefaultKey(key).stringOr(); }

}  // namespace

pf::Array storedBranchTypes() {
    const pf::Value stored = TownpassPlartform::objectFromUserDefaultKey(kBranchTypeArrayKey);
    return stored.isArray() ? stored.asArray() : pf::Array{};
}

void updateApp() {
    const std::string url = storedText(kAppUpdateURLKey);
    auto parsed = pf::net::URL::parse(url);
    if (!parsed || !parsed->hasAuthority) return;
    pf::ui::Application::shared().openURL(url);
}

JSON serverConfigRequest() {
    const std::string userId = currentUserID();
    const std::string uuid = UUIDFromVendor();
    char reqTime[64];
    std::snprintf(reqTime, sizeof reqTime, "%0.0f", pf::RunLoop::main().now() * 1000.0);
    const std::string os = pf::Device::systemName();
    JSON device = {{"clazz", "UDevInfo"},
                   {"userid", userId},
                   {"mac", storedText(kMacAddressKey)},
                   {"uuid", uuid},
                   {"brand", "Apple"},
                   {"devModel", pf::Device::model()},
                   {"osName", os},
                   {"osPf", os},
                   {"osVer", pf::Device::systemVersion()},
                   {"appVersion", pf::Bundle::main().version},
                   {"reqTime", reqTime}};
    return JSON{{"clazz", "RqstMsg"}, {"pf", "IPHONE"},   {"serMethod", "base.cfg"},
                {"userid", userId},   {"uuid", uuid},     {"parameters", JSON::array({device})}};
}

void storeServerConfig(const JSON& msg) {
    save(member(msg, "supportEmail"), kSupportEmailKey);
    saveWhenText(msg, "watchServer", kSmartBandServerKey);
    saveWhenText(msg, "watchFirmwareAddr", kSmartBandFirmwareURLKey);
    saveWhenText(msg, "watchId", kWatchItemIDKey);
    saveWhenText(msg, "braceletId", kBandItemIDKey);
    saveWhenText(msg, "prepayEnable", kPreChargeEnableKey);
    saveWhenText(msg, "prepayUrl", kPreChargeLinkKey);

    pf::Array serviceTypes{pf::Value("全部")};
    if (const JSON* details = member(msg, "serviceDetailLst"); details && details->is_array()) {
        for (const auto& detail : *details) serviceTypes.emplace_back(textOf(member(detail, "str")));
    }
    TownpassPlartform::saveObject(serviceTypes, kServiceTypeKey);

    saveWhenNotNull(msg, "mac", kMacAddressKey);
    saveWhenNotNull(msg, "payModeLst", kPayModeLstKey);
    saveWhenNotNull(msg, "express", kExpressKey);
    saveWhenNotNull(msg, "mchRegionLst", kMerchantRegionListKey);
    saveWhenNotNull(msg, "mobileVali", kPhoneNumRegKey);

    pf::Array branchTypes{pf::Value(pf::Dict{{"", "全部"}})};
    const JSON* outer = member(msg, "serOfficeTypeLst");
    if (const JSON* types = outer ? member(*outer, "serOfficeTypeLst") : nullptr; types && types->is_array()) {
        for (const auto& type : *types) {
            branchTypes.emplace_back(pf::Dict{{textOf(member(type, "code")), textOf(member(type, "name"))}});
        }
    }
    TownpassPlartform::saveObject(branchTypes, kBranchTypeArrayKey);
    AppDelegate::sharedAppdelegate().serviceList = branchTypes;

    save(member(msg, "appUrl"), kAppUpdateURLKey);

    const auto build = pf::text::integerValue(pf::Bundle::main().version);
    const auto newest = pf::text::integerValue(textOf(member(msg, "versCode")));
    if (build < newest) {
        loadMessage(textOf(member(msg, "appChangeLog")), kUpdatePromptTitle, "取消", {}, "更新", [] { updateApp(); });
        TownpassPlartform::saveObject(pf::formatDate(pf::RunLoop::main().now(), "yyyy-MM-dd HH:mm:ss"),
                                      kCheckUpdateKey);
    }
}

}  // namespace Townpass

void AppDelegate::talkToServer() {
    Network::POST(
        AppSettings::shared()->operatorJSONEndpoint(), Townpass::serverConfigRequest(),
        [](const Network::Object& reply) {
            AppDelegate::sharedAppdelegate().serviceList = Townpass::storedBranchTypes();
            if (!Townpass::isResponseObjectOK(nullptr, reply)) return;
            const JSON* msg = reply ? Townpass::member(*reply, "msg") : nullptr;
            Townpass::storeServerConfig(msg ? *msg : JSON::object());
        },
        [](const pf::net::NetError& error) { Townpass::handleRequestFailureWithSessionDataTask(nullptr, error); });
}
