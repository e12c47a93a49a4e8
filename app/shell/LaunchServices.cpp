/*
 * Reads the deployment settings from a JSON file in the bundle and picks the payment endpoint and
 * analytics channel that fit an operator base. The constructor fills the settings through
 * fromFile. analyticsChannelForBase builds on operatorEndpointForBase, so both choices follow the
 * same comparison.
 */
#include "app/shell/LaunchServices.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/environment.h"

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/paths.h"

namespace Townpass::shell {

namespace {
// Absent and non-text members both read as "", so a number such as 123 counts as not set.
std::string member(const JSON& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

// Fails only when the file cannot be read or does not hold a JSON object; single missing members
// do not refuse it.
pf::Result<DeploymentSettings> DeploymentSettings::fromFile(const std::string& path) {
    auto text = pf::fs::readText(path);
    if (!text) return text.error();
    auto j = Townpass::jsonFromData(*text);
    if (!j || !j->is_object()) return pf::makeError("deployment settings are not a JSON object: " + path);
    DeploymentSettings s;
    s.storeAppId = member(*j, "storeAppId");
    s.weChatAppId = member(*j, "weChatAppId");
    s.pushApiKey = member(*j, "pushApiKey");
    s.mapKey = member(*j, "mapKey");
    s.analyticsKeyTest = member(*j, "analyticsKeyTest");
    s.analyticsKeyDev = member(*j, "analyticsKeyDev");
    s.analyticsKeyStore = member(*j, "analyticsKeyStore");
    s.operatorTestBase = member(*j, "operatorTestBase");
    s.operatorDevBase = member(*j, "operatorDevBase");
    // Optional: without a "bundle" object the settings keep their default bundle.
    if (auto bundle = j->find("bundle"); bundle != j->end() && bundle->is_object()) {
        // The values are matched by position, so their order must follow the fields of pf::Bundle.
        s.bundle = pf::Bundle{member(*bundle, "displayName"), member(*bundle, "name"), member(*bundle, "shortVersion"),
                              member(*bundle, "version"), member(*bundle, "identifier")};
    }
    return s;
}

// A failed load is not reported; the members then keep their defaults.
DeploymentSettings::DeploymentSettings(pf::Environment& env) {
    if (auto loaded = fromFile(env.paths().inBundle("deployment.json"))) *this = std::move(loaded.value());
}

// Compares whole strings, so a base that differs only by a trailing slash counts as production.
// The test base is tried first and wins if both settings are equal.
Townpass::payment::OperatorEndpoint operatorEndpointForBase(const std::string& operatorBase,
                                                            const DeploymentSettings& deployment) {
    using Townpass::payment::OperatorEndpoint;
    // Without the emptiness test, an empty operator base would match a setting that was left out
    // and be taken for the test server.
    if (!deployment.operatorTestBase.empty() && operatorBase == deployment.operatorTestBase)
        return OperatorEndpoint::Test;
    if (!deployment.operatorDevBase.empty() && operatorBase == deployment.operatorDevBase)
        return OperatorEndpoint::Development;
    return OperatorEndpoint::Production;
}

// Returns the channel's name and its key. The key is "" when the deployment file does not set it.
std::pair<std::string, std::string> analyticsChannelForBase(const std::string& operatorBase,
                                                            const DeploymentSettings& deployment) {
    switch (operatorEndpointForBase(operatorBase, deployment)) {
        case Townpass::payment::OperatorEndpoint::Test: return {"苹果测试渠道", deployment.analyticsKeyTest};
        case Townpass::payment::OperatorEndpoint::Development: return {"苹果DEV渠道", deployment.analyticsKeyDev};
        // Leaves the switch for the store channel below, which keeps a return on every path.
        case Townpass::payment::OperatorEndpoint::Production: break;
    }
    return {"苹果商店", deployment.analyticsKeyStore};
}

}  // namespace Townpass::shell
