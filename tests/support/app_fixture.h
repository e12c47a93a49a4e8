// A fresh application in its own environment: a virtual clock, its folders in a temporary directory, the
// package's settings file, and the server road connected to loopback peers. The peers speak HTTPS with
// certificates of the process's throwaway authority (sandbox/authority.h), which the settings trust.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ServerRoad.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/network_services.h"
#include "sandbox/authority.h"
#include "sandbox/band_cloud_server.h"
#include "sandbox/keys.h"
#include "sandbox/operator_server.h"
#include "support/loopback_settings.h"
#include "support/test_environment.h"

namespace testing_support {

class AppFixture : public ::testing::Test {
protected:
    explicit AppFixture(Bundle bundle = Bundle::Source) : environment_(bundle) {}

    void SetUp() override {
        installLoopbackSettings(root_, settings_, keys_);
        if (HasFatalFailure()) return;

        Townpass::installServerRoad();
    }

    void TearDown() override {
        // Requests still running land here, not in a later test or after the process has begun to exit.
        loop_->runUntil([] { return pf::net::ActivityIndicator::shared().runningCount() == 0; }, 10.0);
        if (operator_) operator_->stop();
        if (push_) push_->stop();
        if (band_) band_->stop();
    }

    sandbox::OperatorServer& operatorServer() {
        if (!operator_) {
            operator_ = std::make_unique<sandbox::OperatorServer>(keys_);
            EXPECT_TRUE(operator_->start().ok());
            settings_.operatorBase = operator_->base();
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

    // Runs the main loop until `done` holds (waiting for loopback replies); fails the test after 10 s.
    template <class F>
    void waitFor(F done) {
        ASSERT_TRUE(loop_->runUntil([&] { return done(); }, 10.0)) << "timed out";
    }

    TestEnvironment environment_;  // first made, last to go: everything below lives in it
    std::string root_ = environment_.root();
    std::shared_ptr<pf::VirtualClock> clock_ = environment_.clockShared();
    std::shared_ptr<pf::RunLoop> loop_ = environment_.loopShared();
    Townpass::AppSettings settings_;
    sandbox::Keys keys_;
    std::unique_ptr<sandbox::OperatorServer> operator_;
    std::unique_ptr<sandbox::PushServer> push_;
    std::unique_ptr<sandbox::BandCloudServer> band_;
};

}  // namespace testing_support
