// The outside services the launch configures: the rating prompt, analytics, sharing, and the deployment values
// they are configured with (app/resources/deployment.json). Each stand-in keeps what it was told. Both are
// environment services: `pf::env().get<DeploymentSettings>()`, `pf::env().get<LaunchServices>()`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/payment/Payment.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/result.h"

namespace pf {
class Environment;
}

namespace Townpass::shell {

struct DeploymentSettings {
    std::string storeAppId;          // the store identifier of the application
    std::string weChatAppId;
    std::string pushApiKey;          // the push channel's API key
    std::string mapKey;
    std::string analyticsKeyTest;    // analytics and sharing key per channel
    std::string analyticsKeyDev;
    std::string analyticsKeyStore;
    std::string operatorTestBase;    // operator bases that select the test and development channels
    std::string operatorDevBase;
    pf::Bundle bundle;               // what the package says about itself ("bundle"), as a handset's system reads it

    DeploymentSettings() = default;
    // The values the environment makes at the first look-up: the package's deployment file (an empty set of values
    // when it cannot be read). Tests put their own in place with `pf::env().set(...)`.
    explicit DeploymentSettings(pf::Environment& env);

    static pf::Result<DeploymentSettings> fromFile(const std::string& path);
};

struct RatingPrompt {
    std::string appId;
    int daysUntilPrompt = 0;
    int usesUntilPrompt = 0;
    int significantEventsUntilPrompt = 0;
    int timeBeforeReminding = 0;
    bool debug = false;
    int launches = 0;  // appLaunched calls
};

struct AnalyticsSetup {
    std::string appKey;
    std::string channel;
    std::string appVersion;
    int reportPolicy = 0;
    bool encrypted = false;
};

// What the launch told each service (one record per environment).
struct LaunchServices {
    RatingPrompt rating;
    AnalyticsSetup analytics;
    std::string shareAppKey;
    std::vector<std::string> shareReturns;  // URLs handed to the sharing service
};

// Which operator server a base is: the deployment's test or development base, else production.
Townpass::payment::OperatorEndpoint operatorEndpointForBase(const std::string& operatorBase,
                                                            const DeploymentSettings& deployment);

// The analytics channel of an operator base: "苹果测试渠道", "苹果DEV渠道" or "苹果商店", with its key.
std::pair<std::string, std::string> analyticsChannelForBase(const std::string& operatorBase,
                                                            const DeploymentSettings& deployment);

}  // namespace Townpass::shell
