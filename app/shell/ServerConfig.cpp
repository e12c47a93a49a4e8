/*
 * Asks the server for the application's configuration and spreads the answer over the settings.
 * ServerConfigQuery builds the request and parses the reply into a ServerConfigReply, and
 * storeServerConfig saves it member by member under differing rules for blanks, then offers an
 * update when the server names a higher version. AppDelegate::talkToServer starts this, and beside
 * it the loading of patches, which does not wait for the configuration.
 */
#include "app/shell/ServerConfig.h"

#include "app/shell/HotPatches.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ShellKeys.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/net/url.h"
#include "platform/ui/view.h"

namespace Townpass::shell {

namespace {

// Every member of "msg" that a configuration reply may carry.
constexpr const char* kConfigMembers[] = {"supportEmail", "watchServer",      "watchFirmwareAddr", "watchId",
                                          "braceletId",   "prepayEnable",     "prepayUrl",         "serviceDetailLst",
                                          "mac",          "payModeLst",       "express",           "mchRegionLst",
                                          "mobileVali",   "serOfficeTypeLst", "appUrl",            "versCode",
                                          "appChangeLog"};

// Null or "" keeps the stored value (none); a missing member stores "".
std::optional<pf::Value> unlessBlank(const JSON& msg, const char* name) {
    // The result has three outcomes: with "express" missing the setting becomes "", with "express"
    // null or "" it keeps its value, and with anything else, lists and objects included, it takes
    // the converted value.
    auto it = msg.find(name);
    if (it == msg.end()) return pf::Value(std::string());
    if (it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) return std::nullopt;
    return valueFromJSON(*it);
}

void saveWhenNotEmpty(const std::string& text, const SettingKey<std::string>& key) {
    if (!text.empty()) TownpassPlartform::saveSetting(key, text);
}

// An address the band cloud's requests (the application's key and secret, the user's id hash) or the firmware
// download go to is stored only when it is https; another is refused with a log line and the stored one kept.
void saveWhenHttps(const std::string& text, const char* member, const SettingKey<std::string>& key) {
    // A blank is dropped before the address test, so a reply that leaves the member out keeps the
    // stored address without writing a refusal to the log.
    if (text.empty()) return;
    if (!pf::net::isHttpsAddress(text)) {
        pf::logRedacted(std::string("server configuration: \"") + member + "\" refused, not an https address: " + text);
        return;
    }
    TownpassPlartform::saveSetting(key, text);
}

void saveUnlessKept(const std::optional<pf::Value>& value, const SettingKey<pf::Value>& key) {
    if (value) TownpassPlartform::saveSetting(key, *value);
}

}  // namespace

// Reads without storing anything, so a refused reply leaves the settings as they were. Missing
// texts become "", and storeServerConfig decides for each whether a blank is saved.
pf::Result<ServerConfigReply> ServerConfigQuery::parse(const Townpass::Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(kServerConfigMethod, "no \"msg\" object");
    // A "msg" without any member of a configuration is none: each missing member would store a blank.
    if (std::none_of(std::begin(kConfigMembers), std::end(kConfigMembers),
                     [&](const char* name) { return msg->contains(name); }))
        return replyError(kServerConfigMethod, "\"msg\" holds no configuration");
    ServerConfigReply c;
    c.supportEmail = memberText(*msg, "supportEmail");
    c.appUrl = memberText(*msg, "appUrl");
    c.watchServer = memberText(*msg, "watchServer");
    c.watchFirmwareAddr = memberText(*msg, "watchFirmwareAddr");
    c.watchId = memberText(*msg, "watchId");
    c.braceletId = memberText(*msg, "braceletId");
    c.prepayEnable = memberText(*msg, "prepayEnable");
    c.prepayUrl = memberText(*msg, "prepayUrl");
    if (const JSON* details = listMember(*msg, "serviceDetailLst"))
        for (const auto& detail : *details) c.serviceTypes.push_back(memberText(detail, "str"));
    c.mac = unlessBlank(*msg, "mac");
    c.payModeLst = unlessBlank(*msg, "payModeLst");
    c.express = unlessBlank(*msg, "express");
    c.mchRegionLst = unlessBlank(*msg, "mchRegionLst");
    c.mobileVali = unlessBlank(*msg, "mobileVali");
    // The list sits inside an object of the same name, so the member is looked up twice. If either
    // level is missing or has another shape, branchTypes stays empty.
    const JSON* outer = objectMember(*msg, "serOfficeTypeLst");
    if (const JSON* types = outer ? listMember(*outer, "serOfficeTypeLst") : nullptr)
        for (const auto& type : *types) c.branchTypes.emplace_back(memberText(type, "code"), memberText(type, "name"));
    c.versCode = memberText(*msg, "versCode");
    c.appChangeLog = memberText(*msg, "appChangeLog");
    return c;
}

pf::Array storedBranchTypes() {
    return TownpassPlartform::setting(kBranchTypeArrayKey);
}

// Reads the address from the settings, not from the reply, so it must have been saved before the
// user presses the update button. A blank address, or one without an authority part such as a
// "mailto:" form, opens nothing.
void updateApp() {
    const std::string url = TownpassPlartform::setting(kAppUpdateURLKey);
    auto parsed = pf::net::URL::parse(url);
    if (!parsed || !parsed->hasAuthority) return;
    pf::ui::Application::shared().openURL(url);
}

Envelope ServerConfigQuery::envelope(const Request&) {
    const std::string userId = currentUserID();
    const std::string uuid = UUIDFromVendor();
    char reqTime[64];
    // The run loop's time multiplied by 1000 and printed without decimals: 12.3456 is sent as
    // "12346".
    std::snprintf(reqTime, sizeof reqTime, "%0.0f", pf::RunLoop::main().now() * 1000.0);
    const std::string os = pf::Device::systemName();
    // The user and device identifiers were read once above and go both here and in the outer
    // message, so the two places agree. "mac" sends back the value storeServerConfig saved from an
    // earlier reply, if there is one.
    JSON device = {{"clazz", "UDevInfo"},
                   {"userid", userId},
                   {"mac", TownpassPlartform::setting(kMacAddressKey).stringOr()},
                   {"uuid", uuid},
                   {"brand", "Apple"},
                   {"devModel", pf::Device::model()},
                   {"osName", os},
                   {"osPf", os},
                   {"osVer", pf::Device::systemVersion()},
                   {"appVersion", pf::Bundle::main().version},
                   {"reqTime", reqTime}};
    // JSON::array makes "parameters" a list with one object. A plain brace list around a single
    // value can be taken by nlohmann as a copy of that value.
    return JSON{{"clazz", "RqstMsg"}, {"pf", "IPHONE"},   {"serMethod", kServerConfigMethod},
                {"userid", userId},   {"uuid", uuid},     {"parameters", JSON::array({device})}};
}

// Blanks are treated in three ways: the support address and the update address are overwritten
// even with "", the band and prepay members keep their stored value, and the optional ones follow
// what unlessBlank decided.
void storeServerConfig(const ServerConfigReply& c) {
    TownpassPlartform::saveSetting(kSupportEmailKey, c.supportEmail);
    saveWhenHttps(c.watchServer, "watchServer", kSmartBandServerKey);
    saveWhenHttps(c.watchFirmwareAddr, "watchFirmwareAddr", kSmartBandFirmwareURLKey);
    saveWhenNotEmpty(c.watchId, kWatchItemIDKey);
    saveWhenNotEmpty(c.braceletId, kBandItemIDKey);
    saveWhenNotEmpty(c.prepayEnable, kPreChargeEnableKey);
    saveWhenNotEmpty(c.prepayUrl, kPreChargeLinkKey);

    // The list is rebuilt on each reply and starts with the entry for all types, so with no types
    // from the server it still has that one choice.
    pf::Array serviceTypes{pf::Value("全部")};
    for (const auto& type : c.serviceTypes) serviceTypes.emplace_back(type);
    TownpassPlartform::saveSetting(kServiceTypeKey, serviceTypes);

    saveUnlessKept(c.mac, kMacAddressKey);
    saveUnlessKept(c.payModeLst, kPayModeLstKey);
    saveUnlessKept(c.express, kExpressKey);
    saveUnlessKept(c.mchRegionLst, kMerchantRegionListKey);
    saveUnlessKept(c.mobileVali, kPhoneNumRegKey);

    // Each category is a dictionary with a single pair, its code as the key and its name as the
    // value. The entry for all has the empty code and stays first.
    pf::Array branchTypes{pf::Value(pf::Dict{{"", "全部"}})};
    for (const auto& [code, name] : c.branchTypes) branchTypes.emplace_back(pf::Dict{{code, name}});
    TownpassPlartform::saveSetting(kBranchTypeArrayKey, branchTypes);
    // Replaces the list talkToServer put here just before from the settings, so the shared state
    // matches what was saved on the line above.
    AppDelegate::sharedAppdelegate().serviceList = branchTypes;

    // Has to come before the prompt below, because updateApp reads this setting when the user
    // agrees to update.
    TownpassPlartform::saveSetting(kAppUpdateURLKey, c.appUrl);

    // Both versions are compared as integers. Build 118 against "120" prompts, 120 against "120"
    // does not, and a missing versCode reads as 0, which is not above a build number of 0 or more.
    const auto build = pf::text::integerValue(pf::Bundle::main().version);
    const auto newest = pf::text::integerValue(c.versCode);
    if (build < newest) {
        loadMessage(c.appChangeLog, kUpdatePromptTitle, "取消", {}, "更新", [] { updateApp(); });
        // The time is recorded just when the prompt was raised, not on every configuration reply.
        TownpassPlartform::saveSetting(kCheckUpdateKey, pf::formatDate(pf::RunLoop::main().now(), "yyyy-MM-dd HH:mm:ss"));
    }
}


void AppDelegate::talkToServer() {
    (void)call<ServerConfigQuery>({}, {}, [](const CallResult<ServerConfigQuery>& config) {
        // Every reply, read or not, puts the stored branch categories in the shared state.
        if (config || config.error().replied())
            AppDelegate::sharedAppdelegate().serviceList = shell::storedBranchTypes();
        // Runs after the stored categories were put in the shared state: a readable reply then
        // overwrites them with new ones, an unreadable one leaves them, and no reply at all leaves
        // the shared list untouched.
        if (config) shell::storeServerConfig(*config);
    });
    // The patches already unpacked, then the check for a newer one (which loads them again when it arrives).
    shell::loadPatches();
    // Independent of the configuration call above, whose result is not looked at here; a failed
    // configuration does not hold back the patches.
    shell::downloadPatchesComplete([] { shell::loadPatches(); });
}

}  // namespace Townpass::shell
