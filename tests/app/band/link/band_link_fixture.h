// The band link against the simulated band on the in-process radio, on virtual time: one environment, one band
// and the hub's link per rig.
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
#include "support/test_environment.h"

namespace Townpass::band {

namespace band_testing {

// Outcomes of commands, gathered on the completion queue.
class Outcomes {
public:
    struct Outcome {
        std::uint32_t status;
        std::optional<pf::Bytes> data;
        double at;
    };
    CmdItem::Callback callback() {
        return [this](std::uint32_t status, const std::optional<pf::Bytes>& data) {
            std::lock_guard lock(mutex_);
            list_.push_back({status, data, pf::env().clock().now()});
        };
    }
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
class StateLog : public BLECentralControllerDelegate {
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
    BTLECentralController::ConnectCallback callback() {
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

struct Rig {
    explicit Rig(sandbox::SimulatedBand::Options options = {}) {
        band = sandbox::SimulatedBand::attach(options);
        link = pf::env().get<SmartBandHandler>().bleManager();
        states = std::make_shared<StateLog>();
        link->setBLEUIDelegate(states);
        link->setBLEDevDelegate(states);
        if (!std::getenv("BAND_LOG")) link->setLogging(false);
        env.loop().advance(0);
    }
    ~Rig() { env.loop().advance(0); }

    pf::RunLoop& loop() { return env.loop(); }
    double now() const { return env.clock().now(); }
    double interval() const { return pf::ble::Radio::shared().settings().connectionInterval; }

    // Connects to the band's address and lets the link come up.
    bool connect(double seconds = 2.0) {
        if (!link->connectDeviceByMacIP(band->macIP(), states->callback())) return false;
        loop().advance(seconds);
        return link->BLEState() == BLEStateReady;
    }
    // Builds a command (through the logging construction) and hands it to the link.
    bool send(const pf::Bytes& payload, Outcomes& outcomes, bool immediate = false) {
        return link->BLE_Send_Cmd(CmdItem::initWithCommand(payload, outcomes.callback()), immediate);
    }

    testing_support::TestEnvironment env;
    std::shared_ptr<sandbox::SimulatedBand> band;
    std::shared_ptr<BTLECentralController> link;
    std::shared_ptr<StateLog> states;
};

}  // namespace band_testing

}  // namespace Townpass::band
