// The central API over the in-process radio: scanning, retrieval, connecting, discovery, the write and
// notification model on the connection events, link loss and the power switch. All on virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ble/ble.h"
#include "platform/ble/radio.h"
#include "support/test_environment.h"

namespace {

using namespace pf::ble;

// A device that acknowledges as told and records what it is given.
class EchoDevice : public Device {
public:
    // The write is recorded before the answer is given, so one answered with Error or None still
    // shows in writes. The answer is whatever reply holds at delivery, so a test sets it before it
    // advances the loop.
    WriteReply written(const std::string& characteristic, const pf::Bytes& value, bool withResponse) override {
        writes.push_back({characteristic, value, withResponse, pf::RunLoop::main().now()});
        return reply;
    }
    // The flag for on or off is ignored: with acceptSubscription false, switching notifications
    // off is refused just as switching them on is.
    bool subscribed(const std::string&, bool) override { return acceptSubscription; }
    void connected() override { ++connects; }
    void disconnected() override { ++disconnects; }

    struct Write {
        std::string characteristic;
        pf::Bytes value;
        bool withResponse;
        // Virtual time of the main run loop, the same clock as Recorder::now(), so that a write
        // and its acknowledgement can be subtracted from each other.
        double at;
    };
    std::vector<Write> writes;
    WriteReply reply = WriteReply::Ack;
    bool acceptSubscription = true;
    int connects = 0, disconnects = 0;
};

// Records every event with its virtual time.
class Recorder : public CentralDelegate, public PeripheralDelegate {
public:
    void didUpdateState(CentralManager& m) override { states.push_back(m.state()); }
    void didDiscover(CentralManager&, const PeripheralPtr& p, const Advertisement& ad, int rssi) override {
        discovered.push_back({p, ad, rssi});
    }
    void didConnect(CentralManager&, const PeripheralPtr& p) override { connected.push_back(now()); p_ = p; }
    void didDisconnect(CentralManager&, const PeripheralPtr&, const std::optional<pf::Error>& e) override {
        disconnected.push_back({now(), e.has_value()});
    }
    // The flag starts false and turns true on a callback without an error; false therefore means
    // either that no answer came or that it was an error.
    void didDiscoverServices(Peripheral&, const std::optional<pf::Error>& e) override { servicesFound = !e; }
    void didDiscoverCharacteristics(Peripheral&, Service&, const std::optional<pf::Error>& e) override {
        characteristicsFound = !e;
    }
    // isNotifying() is read during the callback and kept beside the error, because a refused
    // switch reports an error while the state stays as it was.
    void didUpdateNotificationState(Peripheral&, Characteristic& c, const std::optional<pf::Error>& e) override {
        notifyStates.push_back({c.uuid(), c.isNotifying(), e.has_value()});
    }
    void didWriteValue(Peripheral&, Characteristic&, const std::optional<pf::Error>& e) override {
        acks.push_back({now(), e.has_value()});
    }
    // A failed value is stored as empty bytes with error set; the flag is what tells it from a
    // notification that carries no bytes.
    void didUpdateValue(Peripheral&, Characteristic&, const pf::Result<pf::Bytes>& v) override {
        values.push_back({now(), v ? *v : pf::Bytes{}, !v});
    }
    // The time is noted before onReady runs, since onReady may write again from inside this
    // callback. Tests that just count the events leave onReady unset.
    void isReadyToSendWriteWithoutResponse(Peripheral& p) override {
        readies.push_back(now());
        if (onReady) onReady(p);
    }
    static double now() { return pf::RunLoop::main().now(); }

    struct Found {
        PeripheralPtr peripheral;
        Advertisement ad;
        int rssi;
    };
    struct Timed {
        double at;
        bool error;
    };
    struct Value {
        double at;
        pf::Bytes bytes;
        bool error;
    };
    struct NotifyState {
        std::string uuid;
        bool on;
        bool error;
    };
    std::vector<ManagerState> states;
    std::vector<Found> discovered;
    std::vector<double> connected;
    std::vector<Timed> disconnected;
    bool servicesFound = false, characteristicsFound = false;
    std::vector<NotifyState> notifyStates;
    std::vector<Timed> acks;
    std::vector<Value> values;
    std::vector<double> readies;
    std::function<void(Peripheral&)> onReady;
    PeripheralPtr p_;
};

// Each test starts with one advertising device, DEV-1, in the shared radio and a manager reporting
// to the recorder. Nothing is connected until a test calls connectAndFind or connects by itself.
class RadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        radio_ = Radio::sharedPtr();
        device_ = std::make_shared<EchoDevice>();
        DeviceProfile profile;
        profile.identifier = "DEV-1";
        profile.name = "E5F6-BAND";
        profile.advertisement = {std::string("E5F6-BAND"), pf::Bytes{1, 2, 3, 4, 5, 6, 7, 8}, {"FEE1"}};
        // Tests depend on this layout: FEC8 is fetched as index 1, and exactly two characteristics
        // have Notify, which gives the two notification states expected after connecting. FEC7
        // takes writes with response, FEC9 writes without.
        profile.services = {{"FEE1", {{"FEC7", Property::Write}, {"FEC8", Property::Notify},
                                      {"FEC9", Property::Notify | Property::WriteWithoutResponse}}}};
        profile.rssi = -55;
        radio_->attach(device_, profile);
        recorder_ = std::make_shared<Recorder>();
        manager_ = CentralManager::make(recorder_);
        // Advancing by 0 runs what is due without moving the clock, so the power state is in
        // before the test body starts, and connection times can still be measured from the
        // starting time.
        env_.loop().advance(0);
    }

    // Connects, discovers everything and switches notifications on; returns the characteristic of `uuid`.
    CharacteristicPtr connectAndFind(const std::string& uuid) {
        // Retrieval by identifier needs no scan. at(0) throws if the device is unknown, which
        // fails the test instead of reading past the end.
        auto p = manager_->retrievePeripherals({"DEV-1"}).at(0);
        // Discovery, write and notification events go to the peripheral's own delegate, not the
        // manager's, so it has to be set before the first discovery.
        p->setDelegate(recorder_);
        manager_->connect(p);
        // Each step needs the result of the one before: services are discovered over a finished
        // connection, and services().at(0) throws until they are found. The four advances add up
        // to 1.6 seconds of virtual time, so later tests compare differences of times.
        env_.loop().advance(1.0);
        p->discoverServices();
        env_.loop().advance(0.2);
        p->discoverCharacteristics(p->services().at(0));
        env_.loop().advance(0.2);
        CharacteristicPtr found;
        for (auto& c : p->services().at(0)->characteristics()) {
            // Every characteristic with the Notify bit is switched on, whichever uuid was asked
            // for, so a test that asks for FEC9 can also receive from FEC8.
            if (c->properties() & Property::Notify) p->setNotifyValue(true, c);
            if (c->uuid() == uuid) found = c;
        }
        env_.loop().advance(0.2);
        peripheral_ = p;
        // Null when the service has no characteristic of that uuid.
        return found;
    }

    // Declared first so that it is built before the radio, device and manager and destroyed after
    // them; they use its run loop.
    testing_support::TestEnvironment env_;
    std::shared_ptr<Radio> radio_;
    std::shared_ptr<EchoDevice> device_;
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<CentralManager> manager_;
    PeripheralPtr peripheral_;
};

TEST_F(RadioTest, ManagerReportsPowerAndScanFindsAdvertisersOncePerScan) {
    ASSERT_EQ(recorder_->states, std::vector<ManagerState>{ManagerState::PoweredOn});

    manager_->scanForPeripherals({"FEE1"});
    env_.loop().advance(0.05);
    EXPECT_TRUE(recorder_->discovered.empty()) << "an advertisement comes one advertising interval later";
    env_.loop().advance(1.0);
    // More than a second of scanning gives one entry: a device already reported in this scan is
    // not reported again.
    ASSERT_EQ(recorder_->discovered.size(), 1u);
    EXPECT_EQ(recorder_->discovered[0].peripheral->identifier(), "DEV-1");
    EXPECT_EQ(recorder_->discovered[0].ad.manufacturerData, (pf::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(recorder_->discovered[0].rssi, -55);
    EXPECT_EQ(recorder_->discovered[0].peripheral->name(), std::optional<std::string>("E5F6-BAND"));

    // A scan for another service, or a device that stops advertising, finds nothing.
    manager_->scanForPeripherals({"180D"});
    env_.loop().advance(1.0);
    // The recorder is never cleared, so an unchanged count is what shows that nothing new was
    // found.
    EXPECT_EQ(recorder_->discovered.size(), 1u);
    radio_->setAdvertising("DEV-1", false);
    // An empty list filters by no service. This scan stays on, so the device turns up below
    // without another scan call, although an earlier scan had already reported it.
    manager_->scanForPeripherals({});
    env_.loop().advance(1.0);
    EXPECT_EQ(recorder_->discovered.size(), 1u);
    // It is found again once it advertises.
    radio_->setAdvertising("DEV-1", true);
    env_.loop().advance(1.0);
    EXPECT_EQ(recorder_->discovered.size(), 2u);
}

TEST_F(RadioTest, RetrievalByIdentifierAndOfSystemConnectedPeripherals) {
    // An unknown identifier is left out of the result; it does not leave a null entry.
    EXPECT_EQ(manager_->retrievePeripherals({"DEV-1", "NOPE"}).size(), 1u);
    EXPECT_TRUE(manager_->retrieveConnectedPeripherals({"FEE1"}).empty());
    radio_->setSystemConnected("DEV-1", true);
    ASSERT_EQ(manager_->retrieveConnectedPeripherals({"FEE1"}).size(), 1u);
    EXPECT_TRUE(manager_->retrieveConnectedPeripherals({"180D"}).empty());
    // Going out of range is enough to drop the device from the list, though it is still marked as
    // connected to the system.
    radio_->setInRange("DEV-1", false);
    EXPECT_TRUE(manager_->retrieveConnectedPeripherals({"FEE1"}).empty());
}

TEST_F(RadioTest, ConnectionDiscoveryAndNotificationSwitch) {
    auto fec7 = connectAndFind("FEC7");
    ASSERT_EQ(recorder_->connected.size(), 1u);
    const auto& settings = radio_->settings();
    // 1700000000 is the virtual clock's start, and connect was called at that very moment: the
    // link waits for an advertisement, then for one connection interval.
    EXPECT_NEAR(recorder_->connected[0] - 1700000000.0, settings.advertisingInterval + settings.connectionInterval, 1e-6);
    EXPECT_EQ(device_->connects, 1);
    EXPECT_TRUE(recorder_->servicesFound);
    EXPECT_TRUE(recorder_->characteristicsFound);
    ASSERT_TRUE(fec7);
    ASSERT_EQ(recorder_->notifyStates.size(), 2u);
    for (const auto& n : recorder_->notifyStates) EXPECT_TRUE(n.on && !n.error) << n.uuid;

    // A refused subscription reports an error and leaves notifications off.
    device_->acceptSubscription = false;
    auto fec8 = peripheral_->services()[0]->characteristics()[1];
    // Here it is the switching off that is refused, so the error comes and the characteristic goes
    // on notifying, as it did before the request.
    peripheral_->setNotifyValue(false, fec8);
    env_.loop().advance(0.2);
    EXPECT_TRUE(recorder_->notifyStates.back().error);
    EXPECT_TRUE(fec8->isNotifying());
}

// One write with response per round trip, exactly one acknowledgement each, and the device's reply.
TEST_F(RadioTest, WritesWithResponseGoOnePerRoundTrip) {
    auto fec7 = connectAndFind("FEC7");
    ASSERT_TRUE(fec7);
    const double interval = radio_->settings().connectionInterval;
    // All three are handed over at the same moment, so the spacing measured below comes from the
    // link. With the first write delivered at t, the others arrive at t+1 and t+2 intervals, and
    // the acknowledgements at t+1, t+2 and t+3.
    for (std::uint8_t i = 0; i < 3; ++i) peripheral_->writeValue({i}, fec7, WriteType::WithResponse);
    env_.loop().advance(1.0);
    ASSERT_EQ(device_->writes.size(), 3u);
    ASSERT_EQ(recorder_->acks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(device_->writes[i].value, pf::Bytes{static_cast<std::uint8_t>(i)});
        EXPECT_FALSE(recorder_->acks[i].error);
        EXPECT_NEAR(recorder_->acks[i].at - device_->writes[i].at, interval, 1e-6) << "acknowledged at the next event";
        if (i) {
            EXPECT_NEAR(device_->writes[i].at - device_->writes[i - 1].at, interval, 1e-6);
        }
    }

    // A refused write is acknowledged with an error; an unanswered one not at all; an oversized one is refused.
    device_->reply = WriteReply::Error;
    peripheral_->writeValue({9}, fec7, WriteType::WithResponse);
    env_.loop().advance(0.5);
    EXPECT_TRUE(recorder_->acks.back().error);
    device_->reply = WriteReply::None;
    peripheral_->writeValue({9}, fec7, WriteType::WithResponse);
    env_.loop().advance(0.5);
    // Three accepted writes and one refused make four; the unanswered write adds none.
    EXPECT_EQ(recorder_->acks.size(), 4u);
    device_->reply = WriteReply::Ack;
    const std::size_t seen = device_->writes.size();
    // 21 bytes is one more than the 20 that fit a write at the default ATT size of 23. The refusal
    // never reaches the device: its count stays while the acknowledgements go from four to five.
    peripheral_->writeValue(pf::Bytes(21, 0), fec7, WriteType::WithResponse);
    env_.loop().advance(0.5);
    EXPECT_EQ(device_->writes.size(), seen);
    ASSERT_EQ(recorder_->acks.size(), 5u);
    EXPECT_TRUE(recorder_->acks.back().error);
}

TEST_F(RadioTest, WritesWithoutResponseAndNotificationsAreBoundedPerEventAndInOrder) {
    auto fec9 = connectAndFind("FEC9");
    ASSERT_TRUE(fec9);
    const auto& settings = radio_->settings();
    for (std::uint8_t i = 0; i < 10; ++i) peripheral_->writeValue({i}, fec9, WriteType::WithoutResponse);
    for (std::uint8_t i = 0; i < 10; ++i) radio_->notify("DEV-1", "FEC9", {i});
    env_.loop().advance(1.0);
    ASSERT_EQ(device_->writes.size(), 10u);
    ASSERT_EQ(recorder_->values.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(device_->writes[i].value, pf::Bytes{static_cast<std::uint8_t>(i)});
        EXPECT_EQ(recorder_->values[i].bytes, pf::Bytes{static_cast<std::uint8_t>(i)});
        // Whole-number division gives the event an item travels in. Were the limit 4, items 0 to 3
        // would go in event 0, 4 to 7 in event 1, and 8 and 9 in event 2. Notifications are held
        // to the same limit.
        const auto event = static_cast<double>(i / settings.writesWithoutResponsePerEvent);
        EXPECT_NEAR(device_->writes[i].at - device_->writes[0].at, event * settings.connectionInterval, 1e-6);
        EXPECT_NEAR(recorder_->values[i].at - recorder_->values[0].at, event * settings.connectionInterval, 1e-6);
    }
    // A notification can carry an error instead of bytes.
    radio_->notifyError("DEV-1", "FEC8");
    env_.loop().advance(0.1);
    EXPECT_TRUE(recorder_->values.back().error);
}

// The controller's transmit queue is bounded: a sender that writes on while it is full loses what does not fit;
// the queue's room comes back as the events send, and the sender hears so once.
TEST_F(RadioTest, ASenderThatIgnoresTheTransmitQueueLosesWhatDoesNotFit) {
    auto fec9 = connectAndFind("FEC9");
    ASSERT_TRUE(fec9);
    const int capacity = radio_->settings().transmitQueue;
    EXPECT_TRUE(peripheral_->canSendWriteWithoutResponse());
    // No time passes between these writes, so no event can empty the queue and the last five find
    // it full.
    for (int i = 0; i < capacity + 5; ++i)
        peripheral_->writeValue({static_cast<std::uint8_t>(i)}, fec9, WriteType::WithoutResponse);
    EXPECT_FALSE(peripheral_->canSendWriteWithoutResponse());
    env_.loop().advance(1.0);
    ASSERT_EQ(device_->writes.size(), static_cast<std::size_t>(capacity));
    // What is kept is the beginning of the sequence, in order. The comparison with i holds for a
    // capacity up to 256, as the value is a single byte.
    for (int i = 0; i < capacity; ++i) EXPECT_EQ(device_->writes[static_cast<std::size_t>(i)].value.at(0), i);
    EXPECT_TRUE(peripheral_->canSendWriteWithoutResponse());
    // Told once, at the first event that made room.
    ASSERT_EQ(recorder_->readies.size(), 1u);
    EXPECT_NEAR(recorder_->readies[0], device_->writes.front().at, 1e-9);
}

// A sender that writes while there is room and waits for the ready event otherwise gets everything through, in
// order, at the link's pace of writes per event.
TEST_F(RadioTest, ASenderThatWaitsForRoomLosesNothing) {
    auto fec9 = connectAndFind("FEC9");
    ASSERT_TRUE(fec9);
    const int total = 100;
    int next = 0;
    // Captures next and fec9 by reference and is called again from the ready event, so the loop
    // must not run once this test's locals are gone.
    auto send = [&](Peripheral& p) {
        while (next < total && p.canSendWriteWithoutResponse())
            p.writeValue({static_cast<std::uint8_t>(next++)}, fec9, WriteType::WithoutResponse);
    };
    recorder_->onReady = send;
    // The first round is started by hand, because a ready event comes after the queue has been
    // full. It stops at the queue's capacity, which must not exceed total for the next check to
    // hold.
    send(*peripheral_);
    EXPECT_EQ(next, radio_->settings().transmitQueue);
    env_.loop().advance(2.0);
    ASSERT_EQ(device_->writes.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) EXPECT_EQ(device_->writes[static_cast<std::size_t>(i)].value.at(0), i);
    const auto& settings = radio_->settings();
    // Counts the gaps between events, one fewer than the events: at 4 writes per event, 100 writes
    // take 25 events and 24 intervals. It holds as long as refilling keeps each event but the last
    // full.
    const double events = std::ceil(static_cast<double>(total) / settings.writesWithoutResponsePerEvent) - 1;
    EXPECT_NEAR(device_->writes.back().at - device_->writes.front().at, events * settings.connectionInterval, 1e-6);
    EXPECT_FALSE(recorder_->readies.empty());
}

// What waited in the transmit queue is lost with the link, and its room comes back for the next link.
TEST_F(RadioTest, TheTransmitQueueEmptiesWithALostLink) {
    auto fec9 = connectAndFind("FEC9");
    const int capacity = radio_->settings().transmitQueue;
    for (int i = 0; i < capacity; ++i) peripheral_->writeValue({1}, fec9, WriteType::WithoutResponse);
    env_.loop().runUntilIdle();
    // The queue is still full, so nothing has been sent when the link drops, and an empty writes
    // list afterwards means the waiting writes were lost.
    EXPECT_FALSE(peripheral_->canSendWriteWithoutResponse());
    radio_->dropLink("DEV-1");
    env_.loop().advance(3.0);
    EXPECT_TRUE(device_->writes.empty());
    EXPECT_TRUE(peripheral_->canSendWriteWithoutResponse());
}

TEST_F(RadioTest, LinkLossIsNoticedAfterTheSupervisionTimeoutAndPowerOffAtOnce) {
    auto fec7 = connectAndFind("FEC7");
    const double lostAt = Recorder::now();
    radio_->dropLink("DEV-1");
    // Written after the link is gone but before the loss is noticed: the call is accepted, yet the
    // device never receives it.
    peripheral_->writeValue({1}, fec7, WriteType::WithResponse);
    env_.loop().advance(5.0);
    ASSERT_EQ(recorder_->disconnected.size(), 1u);
    EXPECT_NEAR(recorder_->disconnected[0].at - lostAt, radio_->settings().supervisionTimeout, 1e-6);
    EXPECT_TRUE(recorder_->disconnected[0].error);
    EXPECT_TRUE(device_->writes.empty()) << "nothing crosses a lost link";
    EXPECT_EQ(peripheral_->state(), Peripheral::State::Disconnected);

    // A pending connection completes when the device comes back in range.
    radio_->setInRange("DEV-1", false);
    // The request does not run out: after ten seconds out of range it is still pending, and the
    // count of one is the connection from connectAndFind.
    manager_->connect(peripheral_);
    env_.loop().advance(10.0);
    EXPECT_EQ(recorder_->connected.size(), 1u);
    radio_->setInRange("DEV-1", true);
    env_.loop().advance(1.0);
    EXPECT_EQ(recorder_->connected.size(), 2u);

    radio_->setPoweredOn(false);
    // No time passes here, so the disconnection comes without the wait for the supervision timeout
    // that a lost link has.
    env_.loop().advance(0);
    EXPECT_EQ(recorder_->disconnected.size(), 2u);
    EXPECT_EQ(manager_->state(), ManagerState::PoweredOff);
    EXPECT_EQ(recorder_->states.back(), ManagerState::PoweredOff);
    radio_->setPoweredOn(true);
    // The loop is not advanced in between, so the manager's delegate must hear of the power coming
    // back within the setPoweredOn call itself.
    EXPECT_EQ(recorder_->states.back(), ManagerState::PoweredOn);
}

}  // namespace
