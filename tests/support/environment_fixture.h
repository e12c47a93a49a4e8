// The base of every test fixture of the application: one environment (support/test_environment.h) made before the
// test and dropped whole after it, the way to let the application settle, and the band rig when a test asks for
// it. AppFixture (support/app_fixture.h) adds the loopback servers and FeatureScreenFixture
// (support/feature_fixture.h) the screen; a test that needs neither derives from this one.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/image_loader.h"
#include "platform/net/network_services.h"
#include "sandbox/simulated_band.h"
#include "support/test_environment.h"

namespace testing_support {

class BandRig;

class EnvironmentFixture : public ::testing::Test {
protected:
    explicit EnvironmentFixture(Bundle bundle = Bundle::Source, double start = kTestStart)
        : environment_(bundle, start) {}

    // Lets the application settle at the current instant: runs every task due now, on the main loop and on the
    // background queues, and waits for the requests that run (every request of the application's session clients
    // that the network activity indicator counts: the operator's, the push and the band cloud's servers; and the
    // image loader's fetches over HTTP) to be answered and their completions to run, again and again, until no
    // request runs and nothing is due. The clock does not move: what falls due later (a timer, a delayed call, a
    // request's deadline, an animation's end) waits for loop_->advance(seconds). A request still running after
    // 10 s of real time (a peer that does not answer) fails the test.
    void settle() {
        for (;;) {
            loop_->advance(0);
            if (requestsRunning() == 0) return;
            ASSERT_TRUE(loop_->runUntil([] { return requestsRunning() == 0; }, 10.0))
                << requestsRunning() << " requests still run after 10 s";
        }
    }

    // Runs the main loop until `done` holds (a condition settle() does not cover); fails the test after 10 s.
    template <class F>
    void waitFor(F done) {
        ASSERT_TRUE(loop_->runUntil([&] { return done(); }, 10.0)) << "timed out";
    }

    // The in-process radio with the simulated band on it and the application's band link (support/band_rig.h,
    // which a test that calls this includes), made at the first call with `options` and kept for the test.
    BandRig& band(sandbox::SimulatedBand::Options options = {});

    // The application's next start: the band rig and the environment go as at the process's exit, and a new
    // environment starts at `at` on the same folders, or on new empty ones (another handset).
    void restart(double at, TestEnvironment::Folders folders = TestEnvironment::Folders::Kept) {
        shutDown();
        environment_.start(at, folders);
        root_ = environment_.root();
        clock_ = environment_.clockShared();
        loop_ = environment_.loopShared();
    }
    // Only the first half of restart(): nothing may use the environment until the next restart().
    void shutDown() {
        bandRig_.reset();
        environment_.stop();
    }

    // The requests the activity indicator counts and the image loader's own fetches (its client is unhooked: no
    // session cookie goes to a picture's host, and a picture does not show the activity indicator).
    static int requestsRunning() {
        const auto images = pf::env().find<pf::net::ImageLoader>();
        return pf::net::ActivityIndicator::shared().runningCount() + (images ? images->httpFetchesRunning() : 0);
    }

    TestEnvironment environment_;  // first made, last to go: everything below lives in it
    std::string root_ = environment_.root();
    std::shared_ptr<pf::VirtualClock> clock_ = environment_.clockShared();
    std::shared_ptr<pf::RunLoop> loop_ = environment_.loopShared();

private:
    std::shared_ptr<BandRig> bandRig_;  // goes before the environment
};

}  // namespace testing_support
