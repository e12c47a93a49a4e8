/*
 * Reads the settings from JSON text or a file and puts them in force for the current environment.
 * fromFile() reads the text, lets fromJSONText() fill the fields, then resolves the certificate
 * path against the file's folder. The environment's constructor and install() both end by handing
 * caFile to the network layer, so the settings and the trusted authorities change together.
 */
#include "app/Classes/Common/AppSettings.h"

#include "platform/foundation/environment.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/net/http.h"
#include "platform/net/url.h"

namespace Townpass {

namespace {
// A missing member and one that is not a string both give "", so a mistyped value looks the same
// as an absent one.
std::string member(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes integers and fractions alike (31 gives 31.0), but a number written as a string, such as
// "31.2", gives 0.
double number(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}
}  // namespace

pf::Result<AppSettings> AppSettings::fromJSONText(const std::string& text) {
    // The last argument turns exceptions off: bad text gives a discarded value, which the next
    // line turns into an error.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return pf::makeError("settings file is not a JSON object");
    AppSettings s;
    s.bodyKey = member(j, "bodyKey");
    s.pushBodyKey = member(j, "pushBodyKey");
    s.pushAppKey = member(j, "pushAppKey");
    s.bandAppKey = member(j, "bandAppKey");
    s.bandAppSecret = member(j, "bandAppSecret");
    s.bandChannel = member(j, "bandChannel");
    s.persistanceKey = member(j, "persistanceKey");
    s.operatorBase = member(j, "operatorBase");
    s.pushServerBase = member(j, "pushServerBase");
    s.bandServerBase = member(j, "bandServerBase");
    s.firmwareServerBase = member(j, "firmwareServerBase");
    s.imageServerBase = member(j, "imageServerBase");
    s.storeLookupBase = member(j, "storeLookupBase");
    s.serviceHotline = member(j, "serviceHotline");
    s.operatorName = member(j, "operatorName");
    s.caFile = member(j, "caFile");
    s.cardPin = member(j, "cardPin");
    s.oldCardPrefix = member(j, "oldCardPrefix");
    s.defaultLatitude = number(j, "defaultLatitude");
    s.defaultLongitude = number(j, "defaultLongitude");
    // The body key is the one member that must be there; the others may be missing and stay empty
    // or 0.
    if (s.bodyKey.empty()) return pf::makeError("settings file has no body key");
    return s;
}

// Goes through the bases in the order listed and stops at the first that fails. An empty base
// passes, since nothing is configured for it.
pf::Result<void> AppSettings::checkSecretBearingBases() const {
    const std::pair<const char*, const std::string*> bases[] = {{"operatorBase", &operatorBase},
                                                                {"pushServerBase", &pushServerBase},
                                                                {"bandServerBase", &bandServerBase},
                                                                {"firmwareServerBase", &firmwareServerBase}};
    for (const auto& [name, base] : bases)
        if (!base->empty() && !pf::net::isHttpsAddress(*base))
            return pf::makeError(std::string(name) + " \"" + *base +
                                 "\" is not an https address: what goes to it carries secrets, and goes over https only");
    return {};
}

pf::Result<AppSettings> AppSettings::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return pf::makeError("cannot read settings file " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto settings = fromJSONText(ss.str());
    // Runs only after a successful parse. With the file at "/app/res/settings.json", "ca.pem"
    // becomes "/app/res/ca.pem"; an absolute path or "" is left as it is.
    if (settings && !settings->caFile.empty() && std::filesystem::path(settings->caFile).is_relative())
        settings->caFile = (std::filesystem::path(path).parent_path() / settings->caFile).string();
    return settings;
}

// Takes the path from the environment passed in. A failed load is only logged, and the fields keep
// their defaults, so callers can meet empty keys and bases.
AppSettings::AppSettings(pf::Environment& env) {
    auto loaded = fromFile(env.paths().bundleResources() + "/settings.json");
    if (loaded)
        *this = std::move(loaded.value());
    else
        pf::log("AppSettings: " + loaded.error().message);
    pf::net::setCAFile(caFile);
}

void AppSettings::install(AppSettings settings) {
    // Copied first, because the next line moves `settings` away and its caFile could no longer be
    // relied on.
    const std::string caFile = settings.caFile;
    pf::env().set(std::make_shared<AppSettings>(std::move(settings)));
    pf::net::setCAFile(caFile);
}

}  // namespace Townpass
