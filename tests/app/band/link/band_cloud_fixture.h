// The hub with the sandbox's band cloud and operator server on loopback, the screen layer (alerts, toasts) and the
// simulated band on virtual time: what the binding, the unbinding and the record transfers need.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "support/band_rig.h"
#include "support/feature_fixture.h"

namespace Townpass::band {

class BandCloudFixture : public testing_support::FeatureScreenFixture {
protected:
    using FeatureScreenFixture::FeatureScreenFixture;

    void SetUp() override {
        FeatureScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        pf::env().setTimeZone(pf::TimeZone::named("Asia/Shanghai", 8 * 3600));
        bandServer();
        operatorServer();
        TownpassPlartform::saveSetting(kUserIDKey, "1001");
    }

    SmartBandHandler& hub() { return pf::env().get<SmartBandHandler>(); }

    // Signs in to the band cloud; the band user id (-1 when it failed).
    long long signInToCloud() {
        bool done = false;
        hub().login([&](const CallResult<BandSignIn>&) { done = true; });
        waitFor([&] { return done; });
        return hub().curUser ? hub().curUser->userID : -1;
    }

    // Moves virtual time in small steps, letting every request that a step starts be answered.
    void run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += kStep) {
            loop_->advance(kStep);
            settle();
        }
    }

    // The calls of `action` the band cloud received, their "newData".
    std::vector<sandbox::Json> sentToCloud(sandbox::BandAction action) {
        std::vector<sandbox::Json> out;
        for (const auto& r : bandServer().received())
            if (r.action == action) out.push_back(r.newData);
        return out;
    }

    // Outcomes of a binding.
    struct Binds {
        std::vector<std::pair<bool, float>> list;
        SmartBandHandler::BindDone done() {
            return [this](bool ok, float battery) { list.emplace_back(ok, battery); };
        }
    };

    static constexpr double kStep = 0.05;
};

}  // namespace Townpass::band
