#include "app/Classes/Common/AppSettings.h"

#include "platform/foundation/environment.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/net/http.h"
#include "platform/net/url.h"

namespace Townpass {

namespace {
// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::shared_ptr<const AppSettings> shared;
};
FileState& state() { return pf::env().get<FileState>(); }

std::string member(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}
}  // namespace

pf::Result<AppSettings> AppSettings::fromJSONText(const std::string& text) {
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
    s.caFile = member(j, "caFile");
    s.defaultLatitude = number(j, "defaultLatitude");
    s.defaultLongitude = number(j, "defaultLongitude");
    if (s.bodyKey.empty()) return pf::makeError("settings file has no body key");
    return s;
}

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
    if (settings && !settings->caFile.empty() && std::filesystem::path(settings->caFile).is_relative())
        settings->caFile = (std::filesystem::path(path).parent_path() / settings->caFile).string();
    return settings;
}

std::shared_ptr<const AppSettings> AppSettings::shared() {
    auto& state = Townpass::state();
    std::lock_guard lock(state.mutex);
    if (!state.shared) {
        auto path = pf::AppPaths::current().bundleResources() + "/settings.json";
        auto loaded = fromFile(path);
        if (!loaded) pf::log("AppSettings: " + loaded.error().message);
        state.shared = std::make_shared<const AppSettings>(loaded ? loaded.value() : AppSettings{});
        pf::net::setCAFile(state.shared->caFile);
    }
    return state.shared;
}

void AppSettings::install(AppSettings settings) {
    std::lock_guard lock(state().mutex);
    state().shared = std::make_shared<const AppSettings>(std::move(settings));
    pf::net::setCAFile(state().shared->caFile);
}

}  // namespace Townpass
