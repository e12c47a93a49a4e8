// The link half of the band link: finding the band, the states, the remembered pairing, the 30 s timer, the
// peer check of candidates, power and disconnection.
#include <algorithm>
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/user_defaults.h"
#include "support/band_rig.h"

namespace Townpass::band {

namespace {

using Outcomes = testing_support::BandRig::Outcomes;
using Options = sandbox::SimulatedBand::Options;

pf::Bytes bandInfoRequest() { return {0x13}; }

std::optional<std::string> remembered(const std::string& macIP) {
    return BTLEBasicTool::getStringByKey(macIP, kBLEMacIPUUIDKey);
}

class BandLink : public testing_support::EnvironmentFixture {};

TEST_F(BandLink, ConnectsThroughEveryStateAndRemembersThePairing) {
    auto& rig = band();
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.states->changes(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rig.states->reports(), std::vector<std::int32_t>{5});
    EXPECT_EQ(rig.states->found, 1);
    EXPECT_TRUE(rig.link->isPeerConfirmed());
    EXPECT_EQ(remembered(rig.band->macIP()), rig.band->identifier());

    // A drop: state -1 and a report; the address stays, so Bluetooth off and on again reconnects by itself.
    rig.band->dropLink();
    rig.loop().advance(3.0);
    EXPECT_EQ(rig.link->BLEState(), BLEStateIdle);
    EXPECT_EQ(rig.states->reports().back(), -1);
    EXPECT_EQ(rig.link->macIP(), rig.band->macIP());
    pf::ble::Radio::shared().setPoweredOn(false);
    rig.loop().advance(1.0);
    pf::ble::Radio::shared().setPoweredOn(true);
    rig.loop().advance(2.0);
    EXPECT_EQ(rig.link->BLEState(), BLEStateReady);

    // The next connection goes straight to the remembered peripheral: nothing needs discovering.
    const int found = rig.states->found;
    rig.band->dropLink();
    rig.loop().advance(3.0);
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.states->found, found);
}

// Mended fault: a new connection asked for while the previous one was still finding the band's characteristics took
// that one's late answers as its own (the same peripheral serves both): a late discovery took a state again, and in
// the simulator the reply notification's answer made it ready before its services were found, their discovery took
// it back, and its first command failed (a firmware update starting then ended as not connected). Each step now
// takes only the answer its own state asked for: the new link goes through every state once and carries a command.
TEST_F(BandLink, ANewConnectionIgnoresTheAnswersOfOneGivenUpHalfWay) {
    auto& rig = band();
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.link->connectDeviceByMacIP(rig.band->macIP(), rig.states->callback()));
    for (int i = 0; i < 2000 && rig.link->BLEState() != BLEStateCharacteristicsDiscovered; ++i) rig.loop().advance(0.001);
    ASSERT_EQ(rig.link->BLEState(), BLEStateCharacteristicsDiscovered);
    const std::size_t before = rig.states->changes().size();
    ASSERT_TRUE(rig.link->connectDeviceByMacIP(rig.band->macIP(), rig.states->callback()));
    rig.loop().advance(3.0);
    const auto changes = rig.states->changes();
    // How the link is given up and the band sought again (idle, scanning) may be told once or twice, as the
    // radio's thread and the main loop meet; from the connection on, each state comes once and in order.
    const std::vector<std::int32_t> after(changes.begin() + static_cast<long>(before), changes.end());
    const auto connecting = std::find_if(after.begin(), after.end(), [](std::int32_t s) { return s >= 2; });
    ASSERT_NE(connecting, after.begin()) << "the band is sought again first";
    for (auto s = after.begin(); s != connecting; ++s) EXPECT_LE(*s, 1);
    EXPECT_EQ(std::vector<std::int32_t>(connecting, after.end()), (std::vector<std::int32_t>{2, 3, 4, 5}));
    Outcomes outcomes;
    ASSERT_TRUE(rig.send(bandInfoRequest(), outcomes));
    rig.loop().advance(1.0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.list()[0].status, BLECmd_State_OK);
}

TEST_F(BandLink, AdvertisementMatching) {
    struct Case {
        const char* name;
        Options options;
        std::int32_t state;  // after 5 s
        bool confirmed;
    } cases[] = {
        {"address at the end of the manufacturer data", {}, BLEStateReady, true},
        {"another address", {.address = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF7}}, BLEStateScanning, false},
        {"no manufacturer data: a candidate", {.manufacturerData = false}, BLEStateReady, false},
    };
    for (const auto& c : cases) {
        restart(testing_support::kTestStart, testing_support::TestEnvironment::Folders::Fresh);  // a new handset
        auto& rig = band(c.options);
        ASSERT_TRUE(rig.link->connectDeviceByMacIP("A1:B2:C3:D4:E5:F6", rig.states->callback())) << c.name;
        rig.loop().advance(5.0);
        EXPECT_EQ(rig.link->BLEState(), c.state) << c.name;
        EXPECT_EQ(rig.link->isPeerConfirmed(), c.confirmed) << c.name;
        EXPECT_EQ(remembered("A1:B2:C3:D4:E5:F6").has_value(), c.confirmed) << c.name;
    }
}

TEST_F(BandLink, AMalformedAddressChangesNothing) {
    auto& rig = band();
    EXPECT_FALSE(rig.link->connectDeviceByMacIP("A1:B2:C3:D4:E5", rig.states->callback()));
    rig.loop().advance(40.0);
    EXPECT_EQ(rig.link->BLEState(), BLEStateIdle);
    EXPECT_TRUE(rig.states->changes().empty());
    EXPECT_TRUE(rig.states->reports().empty());
}

// The 30 s timer in state 1 reports 1 and leaves the attempt running: the platform's later connection event
// still carries the link to 5.
TEST_F(BandLink, ConnectionTimerInStateOne) {
    auto& rig = band();
    ASSERT_TRUE(rig.link->connectDeviceByMacIP(rig.band->macIP(), rig.states->callback()));
    rig.loop().advance(0.1);  // discovered, connecting
    ASSERT_EQ(rig.link->BLEState(), BLEStateConnecting);
    rig.band->vanish(true);
    rig.loop().advance(29.8);
    EXPECT_TRUE(rig.states->reports().empty());
    rig.loop().advance(0.2);
    EXPECT_EQ(rig.states->reports(), std::vector<std::int32_t>{1});
    EXPECT_EQ(rig.link->BLEState(), BLEStateConnecting);
    rig.band->vanish(false);
    rig.loop().advance(2.0);
    EXPECT_EQ(rig.link->BLEState(), BLEStateReady);
}

// Without an advertisement, 30 s of scanning end with a report of 0; the state stays.
TEST_F(BandLink, ConnectionTimerWhileScanning) {
    auto& rig = band(Options{.advertising = false});
    ASSERT_TRUE(rig.link->connectDeviceByMacIP(rig.band->macIP(), rig.states->callback()));
    rig.loop().advance(30.0);
    EXPECT_EQ(rig.states->reports(), std::vector<std::int32_t>{0});
    EXPECT_EQ(rig.link->BLEState(), BLEStateScanning);
}

TEST_F(BandLink, RefusedReplyNotificationsCleanUp) {
    auto& rig = band();
    rig.band->inject(sandbox::SimulatedBand::Fault::RefuseNotifications);
    EXPECT_FALSE(rig.connect());
    EXPECT_EQ(rig.link->BLEState(), BLEStateIdle);
    // Clean-up reports -1, and so does the disconnection that follows it.
    EXPECT_EQ(rig.states->reports(), (std::vector<std::int32_t>{-1, -1}));
    EXPECT_FALSE(rig.link->macIP()) << "clean-up forgets the address";
    rig.loop().advance(3.0);
    EXPECT_FALSE(rig.band->isConnected());
}

// Safe form: a system-connected band matched by its name prefix ("E5F6-") is a candidate until its band
// information carries the address; only then is it remembered, and nothing but that request is written to it.
TEST_F(BandLink, NamePrefixCandidateIsConfirmedByTheBandInformation) {
    auto& rig = band(Options{.advertising = false, .systemConnected = true});
    ASSERT_TRUE(rig.connect());
    EXPECT_FALSE(rig.link->isPeerConfirmed());
    EXPECT_FALSE(remembered(rig.band->macIP()));

    // What is queued behind the band information request waits for the confirmation.
    Outcomes outcomes, user;
    ASSERT_TRUE(rig.send(bandInfoRequest(), outcomes));
    ASSERT_TRUE(rig.send({0x07, 0x00}, user));
    rig.loop().advance(1.0);
    ASSERT_FALSE(rig.band->received().empty());
    EXPECT_EQ(rig.band->received()[0], bandInfoRequest());
    EXPECT_TRUE(rig.link->isPeerConfirmed());
    EXPECT_EQ(remembered(rig.band->macIP()), rig.band->identifier());
    ASSERT_EQ(rig.band->received().size(), 2u);
    EXPECT_EQ(rig.band->received()[1], (pf::Bytes{0x07, 0x00}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.list()[0].status, BLECmd_State_OK);
    EXPECT_EQ(outcomes.list()[0].data->size(), 46u);
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user.list()[0].status, BLECmd_State_OK);
}

// Mended: a command other than the band information sent first to a candidate (the band bind, 10 02) ends with a
// failure, nothing written, instead of waiting for ever while the worker polls.
TEST_F(BandLink, ACandidateSentAnotherCommandFirstFailsIt) {
    auto& rig = band(Options{.advertising = false, .systemConnected = true});
    ASSERT_TRUE(rig.connect());
    ASSERT_FALSE(rig.link->isPeerConfirmed());
    Outcomes outcomes;
    ASSERT_TRUE(rig.send({0x10, 0x02}, outcomes));
    rig.loop().advance(1.0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.list()[0].status, BLECmd_State_TXD_BLE_ERR);
    EXPECT_TRUE(rig.band->received().empty());
    EXPECT_EQ(rig.link->queuedCount(), 0u);
    // The link stays up: the band information still confirms the peer, and then the bind goes out.
    Outcomes info, bind;
    ASSERT_TRUE(rig.send(bandInfoRequest(), info));
    ASSERT_TRUE(rig.send({0x10, 0x02}, bind));
    rig.loop().advance(1.0);
    EXPECT_TRUE(rig.link->isPeerConfirmed());
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_EQ(bind.list()[0].status, BLECmd_State_OK);
    EXPECT_EQ(*bind.list()[0].data, (pf::Bytes{0x10, 0x00, 0x01}));
}

// A peripheral with the right name prefix whose band information carries another address is dropped, not
// remembered, and not chosen again for that address.
TEST_F(BandLink, AnImpostorIsRejected) {
    auto& rig = band(Options{.advertising = false, .systemConnected = true});
    rig.band->info().reportedAddress = sandbox::SimulatedBand::Address{0x10, 0x20, 0x30, 0x40, 0xE5, 0xF6};
    ASSERT_TRUE(rig.connect());
    Outcomes outcomes, waiting;
    ASSERT_TRUE(rig.send(bandInfoRequest(), outcomes));
    ASSERT_TRUE(rig.send({0x10, 0x02}, waiting));
    rig.loop().advance(3.0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.list()[0].status, BLECmd_State_RXD_BLE_ERR);
    ASSERT_EQ(waiting.size(), 1u) << "what waited for the confirmation fails with it";
    EXPECT_EQ(waiting.list()[0].status, BLECmd_State_TXD_BLE_ERR);
    EXPECT_EQ(rig.band->received().size(), 1u);
    EXPECT_FALSE(outcomes.list()[0].data);
    EXPECT_EQ(rig.link->BLEState(), BLEStateIdle);
    EXPECT_EQ(rig.states->reports().back(), -1);
    EXPECT_FALSE(remembered(rig.band->macIP()));

    ASSERT_TRUE(rig.link->connectDeviceByMacIP(rig.band->macIP(), rig.states->callback()));
    rig.loop().advance(5.0);
    EXPECT_EQ(rig.link->BLEState(), BLEStateScanning);
}

TEST_F(BandLink, DeviceListScan) {
    auto& rig = band();
    std::vector<pf::Dict> seen;
    rig.link->manualScan([&](const pf::ble::PeripheralPtr&, const pf::Dict& ad) { seen.push_back(ad); });
    rig.loop().advance(1.0);
    ASSERT_EQ(seen.size(), 1u);
    const pf::Value* data = seen[0].find(kCBAdvDataManufacturerData);
    ASSERT_TRUE(data && data->isBytes());
    EXPECT_EQ(BTLECentralController::getMacIPFromManuData(data->asBytes()),
              pf::Bytes(rig.band->address().begin(), rig.band->address().end()));
    // The scan's 30 s timer reports the state to the last connection callback.
    rig.link->scanManager()->stopScan();
    rig.link->connectDeviceByMacIP("00:00:00:00:00:01", rig.states->callback());
    rig.link->manualScan([&](const pf::ble::PeripheralPtr&, const pf::Dict& ad) { seen.push_back(ad); });
    rig.loop().advance(30.0);
    EXPECT_EQ(rig.states->reports().back(), 0);
}

TEST_F(BandLink, SystemConnectedBandKnownFromThePairingIsReportedByAddressText) {
    auto& rig = band(Options{.advertising = false, .systemConnected = true});
    BTLEBasicTool::saveStringByKey(rig.band->identifier(), rig.band->macIP(), kBLEMacIPUUIDKey);
    std::vector<pf::Dict> seen;
    rig.link->manualScan([&](const pf::ble::PeripheralPtr&, const pf::Dict& ad) { seen.push_back(ad); });
    rig.loop().advance(0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (pf::Dict{{kCBAdvDataManufacturerData, "A1B2C3D4E5F6"}}));
}


// The link and the hub check that they are used on their own sequence: the link's work and the hub's procedures
// run on the main loop, and a call from another thread stops the program at once instead of racing.
TEST_F(BandLink, LinkAndHubWorkOffTheMainLoopAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& rig = band();
    EXPECT_DEATH(std::thread([&] { rig.link->disconnect(); }).join(),
                 "BTLECentralController::cleanup called off its sequence");
    EXPECT_DEATH(std::thread([&] { pf::env().get<SmartBandHandler>().updateLedSettings(nullptr); }).join(),
                 "SmartBandHandler::runStep called off its sequence");
    // On the main loop both go on.
    rig.link->disconnect();
    EXPECT_EQ(rig.link->BLEState(), BLEStateIdle);
}

}  // namespace
}  // namespace Townpass::band
