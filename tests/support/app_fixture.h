// A fresh application in its own environment (support/environment_fixture.h): the package's settings file, and the
// server road connected to loopback peers, made when a test first asks for them. The peers speak HTTPS with
// certificates of the process's throwaway authority (sandbox/host/authority.h), which the settings trust. Tests of what
// a screen shows derive from FeatureScreenFixture (support/feature_fixture.h), which adds the screen.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ServerRoad.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/bundle.h"
#include "sandbox/host/authority.h"
#include "sandbox/band_cloud_server.h"
#include "sandbox/keys.h"
#include "sandbox/operator_server.h"
#include "support/environment_fixture.h"
#include "support/loopback_settings.h"

namespace testing_support {

class AppFixture : public EnvironmentFixture {
protected:
    explicit AppFixture(Bundle bundle = Bundle::Source, double start = kTestStart)
        : EnvironmentFixture(bundle, start) {}

    void SetUp() override {
        installLoopbackSettings(root_, settings_, keys_);
        if (HasFatalFailure()) return;

        Townpass::installServerRoad();
    }

    void TearDown() override {
        // Requests still running land here, not in a later test or after the process has begun to exit.
        settle();
        if (operator_) operator_->stop();
        if (push_) push_->stop();
        if (band_) band_->stop();
    }

    sandbox::OperatorServer& operatorServer() {
        if (!operator_) {
            operator_ = std::make_unique<sandbox::OperatorServer>(keys_);
            EXPECT_TRUE(operator_->start().ok());
            settings_.operatorBase = operator_->base();
            settings_.storeLookupBase = operator_->base();  // the store's lookup stand-in serves there too
            Townpass::AppSettings::install(settings_);
        }
        return *operator_;
    }

    sandbox::PushServer& pushServer() {
        if (!push_) {
            push_ = std::make_unique<sandbox::PushServer>(keys_);
            EXPECT_TRUE(push_->start().ok());
            settings_.pushServerBase = push_->base();
            Townpass::AppSettings::install(settings_);
        }
        return *push_;
    }

    // The band cloud, which the application reaches through its stored base (as the server configuration sets it).
    sandbox::BandCloudServer& bandServer() {
        if (!band_) {
            band_ = std::make_unique<sandbox::BandCloudServer>(keys_);
            EXPECT_TRUE(band_->start().ok());
            settings_.bandServerBase = band_->base();
            Townpass::AppSettings::install(settings_);
            Townpass::TownpassPlartform::saveSetting(Townpass::kSmartBandServerKey, band_->base());
        }
        return *band_;
    }

    // The parameter object of the last request of `method` the operator server received (null when none): what
    // the application sent.
    sandbox::Json lastSent(const std::string& method) {
        auto last = operatorServer().lastReceived(method);
        return last ? last->envelope["parameters"][0] : sandbox::Json();
    }
    // How many requests of `method` the operator server received.
    std::size_t sentCount(const std::string& method) {
        std::size_t n = 0;
        for (const auto& r : operatorServer().received()) n += r.serMethod == method;
        return n;
    }

    Townpass::AppSettings settings_;
    sandbox::Keys keys_;
    std::unique_ptr<sandbox::OperatorServer> operator_;
    std::unique_ptr<sandbox::PushServer> push_;
    std::unique_ptr<sandbox::BandCloudServer> band_;
};

}  // namespace testing_support
