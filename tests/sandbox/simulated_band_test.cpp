// The simulated band as a peer, driven through the bare central API: advertising, chunk reassembly, reply
// frames split into notifications, the band information record, pushes and what it keeps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ble/ble.h"
#include "platform/ble/radio.h"
#include "sandbox/simulated_band.h"
#include "support/test_environment.h"

namespace {

using namespace pf::ble;
using sandbox::SimulatedBand;

class Central : public CentralDelegate, public PeripheralDelegate {
public:
    void didDiscover(CentralManager&, const PeripheralPtr& p, const Advertisement& ad, int) override {
        found.push_back({p, ad});
    }
    void didConnect(CentralManager&, const PeripheralPtr& p) override {
        peripheral = p;
        p->setDelegate(self);
        p->discoverServices();
    }
    void didDiscoverServices(Peripheral& p, const std::optional<pf::Error>&) override {
        p.discoverCharacteristics(p.services().at(0));
    }
    void didDiscoverCharacteristics(Peripheral& p, Service& s, const std::optional<pf::Error>&) override {
        for (auto& c : s.characteristics()) {
            if (c->uuid() == "FEC7") command = c;
            if (c->properties() & Property::Notify) p.setNotifyValue(true, c);
        }
    }
    void didWriteValue(Peripheral&, Characteristic&, const std::optional<pf::Error>& e) override { acks.push_back(!e); }
    void didUpdateValue(Peripheral&, Characteristic&, const pf::Result<pf::Bytes>& v) override {
        if (v) notifications.push_back(*v);
    }
    // Writes a frame in 20-byte chunks (the radio keeps them one round trip apart).
    void write(const pf::Bytes& frame) {
        for (std::size_t at = 0; at < frame.size(); at += 20)
            peripheral->writeValue(pf::Bytes(frame.begin() + at, frame.begin() + std::min(frame.size(), at + 20)), command,
                                   WriteType::WithResponse);
    }
    pf::Bytes joined() const {
        pf::Bytes all;
        for (const auto& n : notifications) all.insert(all.end(), n.begin(), n.end());
        return all;
    }
    struct Found {
        PeripheralPtr peripheral;
        Advertisement ad;
    };
    std::weak_ptr<Central> self;
    std::vector<Found> found;
    PeripheralPtr peripheral;
    CharacteristicPtr command;
    std::vector<bool> acks;
    std::vector<pf::Bytes> notifications;
};

pf::Bytes frame(const pf::Bytes& payload, std::uint8_t sequence) {
    pf::Bytes f{0xAF, static_cast<std::uint8_t>(payload.size() + 5), sequence};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint16_t sum = 0;
    for (auto b : f) sum = static_cast<std::uint16_t>(sum + b);
    f.push_back(sum >> 8);
    f.push_back(sum & 0xFF);
    return f;
}

class SimulatedBandTest : public ::testing::Test {
protected:
    void SetUp() override {
        band_ = SimulatedBand::attach();
        central_ = std::make_shared<Central>();
        central_->self = central_;
        manager_ = CentralManager::make(central_);
        manager_->scanForPeripherals({"FEE1"});
        env_.loop().advance(0.2);
        ASSERT_EQ(central_->found.size(), 1u);
        manager_->connect(central_->found[0].peripheral);
        env_.loop().advance(1.0);
        ASSERT_TRUE(central_->command);
    }
    testing_support::TestEnvironment env_;
    std::shared_ptr<SimulatedBand> band_;
    std::shared_ptr<Central> central_;
    std::shared_ptr<CentralManager> manager_;
};

TEST_F(SimulatedBandTest, AdvertisesItsAddressAndName) {
    const auto& ad = central_->found[0].ad;
    ASSERT_TRUE(ad.manufacturerData);
    EXPECT_EQ(pf::Bytes(ad.manufacturerData->end() - 6, ad.manufacturerData->end()),
              (pf::Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
    EXPECT_EQ(band_->name(), "E5F6-BAND");
    EXPECT_EQ(band_->macIP(), "A1:B2:C3:D4:E5:F6");
    EXPECT_EQ(ad.serviceUUIDs, std::vector<std::string>{"FEE1"});
}

// The band information request in one chunk; its 51-byte reply comes as 20 + 20 + 11 with the command's
// sequence number, and the record carries the configured values little-endian.
TEST_F(SimulatedBandTest, AnswersTheBandInformationInNotificationsOfTwentyBytes) {
    band_->info().batteryTenths = 7;
    band_->info().clock = 31535999;
    band_->info().version = 0x0203;
    central_->write(frame({0x13}, 0x42));
    env_.loop().advance(0.5);
    ASSERT_EQ(band_->received(), std::vector<pf::Bytes>{pf::Bytes{0x13}});
    ASSERT_EQ(central_->notifications.size(), 3u);
    EXPECT_EQ(central_->notifications[0].size(), 20u);
    EXPECT_EQ(central_->notifications[2].size(), 11u);
    const pf::Bytes reply = central_->joined();
    ASSERT_EQ(reply.size(), 51u);
    EXPECT_EQ(reply[1], 51);
    EXPECT_EQ(reply[2], 0x42);
    const pf::Bytes payload(reply.begin() + 3, reply.end() - 2);
    EXPECT_EQ(reply, frame(payload, 0x42)) << "the sum matches";
    EXPECT_EQ(payload[0], 0x13);
    EXPECT_EQ(payload[1], 0x00);
    EXPECT_EQ(payload[2], 7);                                        // battery
    EXPECT_EQ(pf::Bytes(payload.begin() + 6, payload.begin() + 10), (pf::Bytes{0x7F, 0x33, 0xE1, 0x01}));  // clock
    EXPECT_EQ(pf::Bytes(payload.begin() + 10, payload.begin() + 12), (pf::Bytes{0x03, 0x02}));  // version
    EXPECT_EQ(pf::Bytes(payload.begin() + 38, payload.begin() + 44), (pf::Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
}

TEST_F(SimulatedBandTest, ReassemblesChunksAndChecksTheSum) {
    const pf::Bytes unknown{0x44, 0x00, 0x01, 0x1E, 0xAF, 0x46, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00,
                            0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};  // 20 bytes: a two-chunk frame
    central_->write(frame(unknown, 1));
    env_.loop().advance(0.5);
    ASSERT_EQ(band_->received(), std::vector<pf::Bytes>{unknown});
    EXPECT_EQ(band_->chunks().size(), 2u);
    EXPECT_EQ(central_->joined(), frame({0x44, 0x01}, 1));

    auto bad = frame({0x0C, 1, 2, 3}, 2);
    bad.back() ^= 1;
    central_->notifications.clear();
    central_->write(bad);
    env_.loop().advance(0.5);
    EXPECT_EQ(band_->framesWithBadSum(), 1);
    EXPECT_EQ(band_->received().size(), 1u);
    EXPECT_TRUE(central_->notifications.empty()) << "a frame with a bad sum gets no reply";
}

TEST_F(SimulatedBandTest, PushesAndCommandSet) {
    band_->push({0x05, 0x01});
    env_.loop().advance(0.1);
    ASSERT_EQ(central_->notifications.size(), 1u);
    EXPECT_EQ(central_->notifications[0], (pf::Bytes{0xA0, 0x05, 0x01, 0x00, 0xA6}));

    struct Case {
        pf::Bytes command;
        pf::Bytes reply;
    } cases[] = {
        {{0x10, 0x02}, {0x10, 0x00, 0x01}},
        {{0x10, 0x00}, {0x10, 0x00, 0x01}},
        {{0x5E, 0x00}, {0x5E, 0x00}},
        {{0x90, 0x01}, {0x90, 0x00}},
        {{0x02, 0xFF, 0x7F}, {0x02, 0x00, 0x00, 0x00, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00}},  // no records
        {{0x91, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x3F, 0x00}, {0x91, 0x00, 0x6D, 0x00}},
        {{0x44}, {0x44, 0x01}},
    };
    std::uint8_t sequence = 0;
    for (const auto& c : cases) {
        central_->notifications.clear();
        central_->write(frame(c.command, sequence));
        env_.loop().advance(0.5);
        EXPECT_EQ(central_->joined(), frame(c.reply, sequence)) << int(c.command[0]);
        ++sequence;
    }
    EXPECT_EQ(band_->received().size(), std::size(cases));
}

// Mended: a chunk the band refuses, or leaves unacknowledged, drops the frame it was putting together, so the
// frame written again from its first chunk is received whole (it used to be joined to the old first chunk).
TEST_F(SimulatedBandTest, ARefusedChunkDropsThePartialFrame) {
    using Fault = SimulatedBand::Fault;
    const pf::Bytes unknown(20, 0x44);
    for (Fault fault : {Fault::WriteError, Fault::NoAck}) {
        band_->clearRecords();
        central_->notifications.clear();
        band_->inject(fault, 1, 1);  // the second chunk
        central_->write(frame(unknown, 3));
        env_.loop().advance(0.5);
        EXPECT_TRUE(band_->received().empty());
        central_->write(frame(unknown, 3));
        env_.loop().advance(0.5);
        EXPECT_EQ(band_->received(), std::vector<pf::Bytes>{unknown});
        EXPECT_EQ(band_->framesWithBadSum(), 0);
        EXPECT_EQ(central_->joined(), frame({0x44, 0x01}, 3));
    }
}

// The band as a peer with state: what the settings commands write changes the band, and the band information
// reads it back; card mode goes on and off.
TEST_F(SimulatedBandTest, WrittenSettingsChangeTheBandAndAreReadBack) {
    const std::vector<pf::Bytes> commands = {
        {0x07, 0x00, 0x00, 41, 180, 77, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00},  // user 258
        {0x03, 0x00, 0x2F, 0x68, 0x59, 0xF8},                                      // clock 1500000000, GMT-8
        {0x09, 0xE8, 0x03, 0x00, 0x00},                                            // 1000 steps today
        {0x0C, 7, 30, 62, 0, 0, 0, 22, 0, 0x41},
        {0x0F, 0x3C, 50, 9, 0, 12, 0, 14, 0, 18, 0},
        {0x90, 0x01},
    };
    std::uint8_t sequence = 10;
    for (const auto& c : commands) {
        central_->notifications.clear();
        central_->write(frame(c, sequence));
        env_.loop().advance(0.5);
        EXPECT_EQ(central_->joined(), frame({c[0], 0x00}, sequence)) << int(c[0]);
        ++sequence;
    }
    EXPECT_EQ(band_->setting(0x0C), commands[3]);
    EXPECT_EQ(band_->setting(0x0F), commands[4]);
    EXPECT_FALSE(band_->setting(0x11));
    EXPECT_TRUE(band_->cardMode());
    EXPECT_EQ(band_->zoneHours(), -8);

    central_->notifications.clear();
    central_->write(frame({0x13}, 20));
    env_.loop().advance(0.5);
    const pf::Bytes reply = central_->joined();
    ASSERT_EQ(reply.size(), 51u);
    const pf::Bytes payload(reply.begin() + 3, reply.end() - 2);
    EXPECT_EQ(pf::Bytes(payload.begin() + 6, payload.begin() + 10), (pf::Bytes{0x00, 0x2F, 0x68, 0x59}));  // clock
    EXPECT_EQ(pf::Bytes(payload.begin() + 14, payload.begin() + 18), (pf::Bytes{0xE8, 0x03, 0x00, 0x00}));  // steps
    EXPECT_EQ(pf::Bytes(payload.begin() + 19, payload.begin() + 23), (pf::Bytes{0x00, 41, 180, 77}));  // body data
    EXPECT_EQ(pf::Bytes(payload.begin() + 26, payload.begin() + 30), (pf::Bytes{0x02, 0x01, 0x00, 0x00}));  // user id

    central_->write(frame({0x90, 0x00}, 21));
    env_.loop().advance(0.5);
    EXPECT_FALSE(band_->cardMode());
}

// A payload of the wrong length is refused with a status other than 0 and changes nothing.
TEST_F(SimulatedBandTest, WrongLengthsAreRefused) {
    const std::vector<pf::Bytes> commands = {
        {0x13, 0x00}, {0x07, 0x00, 0x01}, {0x03, 0x00, 0x00, 0x00, 0x00}, {0x09, 0x01}, {0x0C, 1, 2, 3},
        {0x0F}, {0x11, 0, 0}, {0x12, 0x01}, {0x18}, {0x02, 0xFF}, {0x10}, {0x5E}, {0x90, 0x01, 0x00},
    };
    const auto before = band_->info();
    std::uint8_t sequence = 0;
    for (const auto& c : commands) {
        central_->notifications.clear();
        central_->write(frame(c, sequence));
        env_.loop().advance(0.5);
        EXPECT_EQ(central_->joined(), frame({c[0], 0x02}, sequence)) << int(c[0]);
        ++sequence;
    }
    EXPECT_EQ(band_->info().clock, before.clock);
    EXPECT_EQ(band_->info().gender, before.gender);
    EXPECT_FALSE(band_->cardMode());
    EXPECT_FALSE(band_->setting(0x0C));
}

// "Executed, then the link dropped before the reply": the setting is in the band, the central hears nothing.
TEST_F(SimulatedBandTest, ExecutesThenDropsTheLink) {
    band_->inject(SimulatedBand::Fault::ExecuteThenDrop);
    central_->write(frame({0x09, 0x10, 0x00, 0x00, 0x00}, 1));
    env_.loop().advance(3.0);
    EXPECT_EQ(band_->info().todaySteps, 16u);
    EXPECT_FALSE(band_->isConnected());
    EXPECT_TRUE(central_->notifications.empty());
}

TEST_F(SimulatedBandTest, ConstantSequenceNumberInReplies) {
    band_->constantSequence = 0x07;
    central_->write(frame({0x5E, 0x00}, 0x30));
    env_.loop().advance(0.5);
    EXPECT_EQ(central_->joined(), frame({0x5E, 0x00}, 0x07));
}

// A week from a seed: the same seed gives the same records, another seed others; seven days of contiguous
// records, each day with its walks.
TEST_F(SimulatedBandTest, AWeekFromASeed) {
    const auto a = SimulatedBand::makeHistory(SimulatedBand::week(7));
    const auto again = SimulatedBand::makeHistory(SimulatedBand::week(7));
    const auto other = SimulatedBand::makeHistory(SimulatedBand::week(8));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.size(), again.size());
    for (std::size_t i = 0; i < std::min(a.size(), again.size()); ++i) {
        EXPECT_EQ(a[i].start, again[i].start);
        EXPECT_EQ(a[i].steps, again[i].steps);
    }
    bool differs = a.size() != other.size();
    for (std::size_t i = 0; !differs && i < a.size(); ++i) differs = a[i].start != other[i].start || a[i].steps != other[i].steps;
    EXPECT_TRUE(differs);
    const std::uint32_t first = SimulatedBand::week(7).firstDay;
    EXPECT_EQ(a.front().start, first - 0u);
    EXPECT_EQ(a.back().start + a.back().duration, first + 7 * 86400u);
    std::vector<int> walks(7, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i + 1 < a.size()) {
            EXPECT_EQ(a[i].start + a[i].duration, a[i + 1].start) << i;
        }
        if (a[i].state == 1) ++walks[(a[i].start - first) / 86400];
    }
    for (int day = 0; day < 7; ++day) EXPECT_GE(walks[day], 3 * 5) << day;
}

}  // namespace
