// The band rig of the test fixtures (EnvironmentFixture::band()): the simulated band on the environment's
// in-process radio, on virtual time, and the application's band link, watched by a state log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/band/link/BTLECentralController.h"
#include "app/band/link/BandCommandLog.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/ble/radio.h"
#include "platform/foundation/environment.h"
#include "sandbox/simulated_band.h"
#include "support/environment_fixture.h"

namespace testing_support {

// Puts a simulated band on the current environment's radio and joins the application's link to a
// log that receives both its state changes and its pushes. Commands and connections make progress
// as a test advances the loop, and their results are then read from Outcomes and StateLog. The
// environment must outlive the rig, since construction, destruction and the helpers all go through
// pf::env().
class BandRig {
public:
    // Outcomes of commands, gathered on the completion queue.
    class Outcomes {
    public:
        struct Outcome {
            std::uint32_t status;
            std::optional<pf::Bytes> data;
            // Virtual time at which the completion ran, so a test can measure delays exactly.
            double at;
        };
        // The callback holds a bare pointer to this object, so the Outcomes must live until every
        // command given it has completed.
        Townpass::band::CmdItem::Callback callback() {
            return [this](std::uint32_t status, const std::optional<pf::Bytes>& data) {
                std::lock_guard lock(mutex_);
                list_.push_back({status, data, pf::env().clock().now()});
            };
        }
        // Returns a copy taken under the lock, so a test can go through it while further
        // completions arrive.
        std::vector<Outcome> list() const {
            std::lock_guard lock(mutex_);
            return list_;
        }
        std::size_t size() const { return list().size(); }

    private:
        mutable std::mutex mutex_;
        std::vector<Outcome> list_;
    };

    // Link states as the observer and the connection callback see them.
    class StateLog : public Townpass::band::BLECentralControllerDelegate {
    public:
        void BLEConnect1State1Change(std::int32_t state) override {
            std::lock_guard lock(mutex_);
            changes_.push_back(state);
        }
        void BleFindPeripheral(const pf::ble::PeripheralPtr&, const pf::Dict&) override { ++found; }
        void BleDataPushCallback(const pf::Bytes& push) override {
            std::lock_guard lock(mutex_);
            pushes_.push_back(push);
        }
        // Kept apart from changes(): these are the states given to the callback of a connection
        // attempt, the others those sent to the observer.
        Townpass::band::BTLECentralController::ConnectCallback callback() {
            return [this](std::int32_t state) {
                std::lock_guard lock(mutex_);
                reports_.push_back(state);
            };
        }
        std::vector<std::int32_t> changes() const {
            std::lock_guard lock(mutex_);
            return changes_;
        }
        std::vector<std::int32_t> reports() const {
            std::lock_guard lock(mutex_);
            return reports_;
        }
        std::vector<pf::Bytes> pushes() const {
            std::lock_guard lock(mutex_);
            return pushes_;
        }
        int found = 0;  // main loop only

    private:
        mutable std::mutex mutex_;
        std::vector<std::int32_t> changes_, reports_;
        std::vector<pf::Bytes> pushes_;
    };

    // On the current environment.
    explicit BandRig(sandbox::SimulatedBand::Options options = {}) {
        band = sandbox::SimulatedBand::attach(options);
        link = pf::env().get<Townpass::band::SmartBandHandler>().bleManager();
        states = std::make_shared<StateLog>();
        link->setBLEUIDelegate(states);
        link->setBLEDevDelegate(states);
        // Setting BAND_LOG to any value, even an empty one, leaves the link's logging as it is.
        if (!std::getenv("BAND_LOG")) link->setLogging(false);
        // Runs what is already due without moving the clock, so a test starts with the setup's
        // tasks done.
        loop().advance(0);
    }
    // Tasks due now run while the band, the link and the log still exist; the members go only
    // after this body.
    ~BandRig() { loop().advance(0); }
    BandRig(const BandRig&) = delete;
    BandRig& operator=(const BandRig&) = delete;

    pf::RunLoop& loop() { return pf::env().loop(); }
    double now() const { return pf::env().clock().now(); }
    double interval() const { return pf::ble::Radio::shared().settings().connectionInterval; }

    // Connects to the band's address and lets the link come up.
    bool connect(double seconds = 2.0) {
        // False at once when the link does not take the request. Otherwise the answer is the state
        // after the given virtual seconds, so a link that came up and dropped again within them
        // counts as not connected.
        if (!link->connectDeviceByMacIP(band->macIP(), states->callback())) return false;
        loop().advance(seconds);
        return link->BLEState() == Townpass::band::BLEStateReady;
    }
    // Builds a command (through the logging construction) and hands it to the link.
    bool send(const pf::Bytes& payload, Outcomes& outcomes, bool immediate = false) {
        // The result tells only whether the link took the command. Its outcome arrives in
        // `outcomes` later, once the test advances the loop.
        return link->BLE_Send_Cmd(Townpass::band::CmdItem::initWithCommand(payload, outcomes.callback()), immediate);
    }

    std::shared_ptr<sandbox::SimulatedBand> band;
    std::shared_ptr<Townpass::band::BTLECentralController> link;
    std::shared_ptr<StateLog> states;
};

// Defined here because the fixture's header only declares BandRig. The options count only when a
// rig is made: later calls return the same one whatever they pass, until shutDown() drops it and
// the next call builds another.
inline BandRig& EnvironmentFixture::band(sandbox::SimulatedBand::Options options) {
    if (!bandRig_) bandRig_ = std::make_shared<BandRig>(options);
    return *bandRig_;
}

}  // namespace testing_support
