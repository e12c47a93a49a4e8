// The band hub against the simulated band on virtual time: reading and applying the band information, writing the
// user's settings, steps that end exactly once when the link goes, and the band's stored records in pages.
#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/band/data/SportData.h"
#include "app/band/link/Command.h"
#include "platform/foundation/notification_center.h"
#include "support/band_rig.h"

namespace Townpass::band {

namespace {

using Outcomes = testing_support::BandRig::Outcomes;
using Fault = sandbox::SimulatedBand::Fault;

// Outcomes of a procedure's steps (the hub reports them on the main loop).
class Steps {
public:
    // The returned function keeps a pointer to this object, so a Steps must stay alive until the
    // loop has run the last step that may report to it. It can be copied, and all copies add to
    // the same list.
    SmartBandHandler::Done done() {
        return [this](bool ok, const std::optional<pf::Bytes>& reply) {
            std::lock_guard lock(mutex_);
            list_.emplace_back(ok, reply);
        };
    }
    // Returns a copy made under the lock, so a test can go through it while further outcomes may
    // still arrive.
    std::vector<std::pair<bool, std::optional<pf::Bytes>>> list() const {
        std::lock_guard lock(mutex_);
        return list_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<bool, std::optional<pf::Bytes>>> list_;
};

// Subscribes to the hub's two notifications before a test starts, so the texts and outcomes of a
// procedure are collected in order from its first step. Tests check them beside the Done results,
// because a step can end in a notification without calling Done.
class Hub : public testing_support::EnvironmentFixture {
protected:
    Hub() {
        // The device time zone is process-wide state. It is fixed here so that results do not
        // depend on the machine, and the destructor takes it back for the tests that follow.
        pf::TimeZone::setDevice(pf::TimeZone::named("Asia/Shanghai", 8 * 3600));
        messages_ = pf::NotificationCenter::defaultCenter().subscribe(
            kChangeSyncMSGNotification,
            [this](const pf::Notification& n) { texts_.push_back(n.userInfo.find(kSyncMessageKey)->stringOr()); });
        refreshes_ = pf::NotificationCenter::defaultCenter().subscribe(
            kRefreshMainPageNotification,
            [this](const pf::Notification& n) { results_.push_back(n.userInfo.find("BindSuccess")->stringOr()); });
    }
    ~Hub() override { pf::TimeZone::setDevice(std::nullopt); }

    SmartBandHandler& hub() { return SmartBandHandler::sharedInstance(); }

    testing_support::BandRig& rig_ = band();
    pf::Subscription messages_, refreshes_;
    std::vector<std::string> texts_;    // progress texts, main loop
    std::vector<std::string> results_;  // "RefreshMainPageNotification" outcomes, main loop
};

// Raw bytes give an address in small letters, and eight bytes give the one in their last six. Text
// needs twelve digits and keeps its case. Five bytes, ten digits or a number give no address.
TEST_F(Hub, AddressesServerTimesAndBatteryBeforeAnyInformation) {
    const std::vector<std::pair<pf::Value, std::optional<std::string>>> cases = {
        {pf::Bytes{0x01, 0x02, 0x0A, 0x0B, 0xFE, 0xFF}, "01:02:0a:0b:fe:ff"},
        {pf::Bytes{0x5D, 0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}, "a1:b2:c3:d4:e5:f6"},
        {pf::Bytes{0x01, 0x02, 0x03, 0x04, 0x05}, std::nullopt},
        {pf::Value("A1B2C3D4E5F6"), "A1:B2:C3:D4:E5:F6"},
        {pf::Value("A1B2C3D4E5"), std::nullopt},
        {pf::Value(12), std::nullopt},
    };
    for (const auto& [value, address] : cases) EXPECT_EQ(SmartBandHandler::bandMacAddressFromData(value), address);

    const auto t = SmartBandHandler::getDateTimeFromStringForServer2("2016-03-01 08:00:00.123");
    ASSERT_TRUE(t);
    // The expected value is 08:00 UTC on that day, although the fixture sets the device eight
    // hours ahead, so the text is not read in device time. The fraction is required: the same text
    // without it is refused.
    EXPECT_NEAR(*t, 1456819200.123, 1e-6);
    EXPECT_FALSE(SmartBandHandler::getDateTimeFromStringForServer2("2016-03-01 08:00:00"));
    EXPECT_FLOAT_EQ(hub().batteryLevel(), 0.0f);
}

// The first read takes the stored setting and keeps it in the hub, so saving 6000 afterwards does
// not change what this hub returns. With nothing saved for the serial number, the result is an
// empty string.
TEST_F(Hub, TopUpValuesFallBackToTheStoredOnes) {
    TownpassPlartform::saveSetting(kTradeMoneyKey, "5000");
    EXPECT_EQ(hub().tradeMoney(), "5000");
    TownpassPlartform::saveSetting(kTradeMoneyKey, "6000");
    EXPECT_EQ(hub().tradeMoney(), "5000");  // kept in the field
    EXPECT_EQ(hub().serialNo(), "");
}

// One request, the single byte 13, brings back all the information. The test sets the simulated
// band's values first, then checks them in the hub, in the device information and in the saved
// settings.
TEST_F(Hub, BandInformationIsReadAndApplied) {
    auto& info = rig_.band->info();
    info.batteryTenths = 7;
    info.clock = 1000;  // the band lost its clock
    info.version = 0x0203;
    info.gender = 0;
    info.age = 41;
    info.height = 180;
    info.weight = 77;
    info.userID = 258;
    ASSERT_TRUE(rig_.connect());
    Steps steps;
    hub().retrieveBandInfo(steps.done());
    rig_.loop().advance(1.0);

    ASSERT_EQ(steps.list().size(), 1u);
    EXPECT_TRUE(steps.list()[0].first);
    EXPECT_EQ(rig_.band->received(), std::vector<pf::Bytes>{pf::Bytes{0x13}});
    const BandDeviceInfo& d = hub().deviceInfo;
    // The band reports tenths, so 7 becomes 0.7.
    EXPECT_FLOAT_EQ(hub().batteryLevel(), 0.7f);
    EXPECT_EQ(d.time(), 1000u);
    EXPECT_TRUE(d.clockLost());
    EXPECT_EQ(d.ver(), 0x0203);
    EXPECT_EQ(d.user().age, 41);
    EXPECT_EQ(d.user().height, 180);
    EXPECT_EQ(d.user().userID, 258u);
    EXPECT_EQ(d.devMacIP(), rig_.band->address());
    // The difference is wall time minus the band's clock of 1000. The reply arrived at some point
    // within the second that was advanced, hence the tolerance of 1.
    EXPECT_NEAR(hub().timeBaseDelta, rig_.now() - 1000, 1.0);  // taken when the reply arrived
    EXPECT_EQ(TownpassPlartform::setting(kCurrentBandFirmwareVersionKey), pf::Value(0x0203));
    EXPECT_EQ(TownpassPlartform::setting(kLastSyncTimeKey).size(), 16u);
    EXPECT_EQ(texts_, (std::vector<std::string>{"通知手表准备传输数据...", "手表已准备好，信息已返回"}));
    // A successful step reports through Done and posts no outcome; the refresh notification seen
    // in these tests comes with a failure.
    EXPECT_TRUE(results_.empty());
}

// Mended: a reply whose status byte is not 0 used to leave the step neither done nor failed; it is a failed try.
TEST_F(Hub, BandInformationWithAStatusUsesUpTheTriesAndFails) {
    rig_.band->info().status = 1;
    ASSERT_TRUE(rig_.connect());
    // Set by hand, as a running procedure would have it, so that the check below can show the
    // failure clears it.
    hub().isSyncing = true;
    Steps steps;
    hub().retrieveBandInfo(steps.done());
    rig_.loop().advance(5.0);
    EXPECT_EQ(rig_.band->received().size(), 3u);
    // When the three tries are used up this step does not call Done. The failure shows in the "NO"
    // notification, the cleared sync flag and the try count, which is back at 0 for the next
    // procedure.
    EXPECT_TRUE(steps.list().empty());
    EXPECT_EQ(results_, std::vector<std::string>{"NO"});
    EXPECT_FALSE(hub().isSyncing);
    EXPECT_EQ(hub().retryTimes.load(), 0);
}

TEST_F(Hub, SilentBandUsesUpTheTriesInsteadOfHoldingTheProcedure) {
    ASSERT_TRUE(rig_.connect());
    // Ten lost replies are more than the hub asks for, so the count of three below comes from its
    // own limit and not from the band starting to answer again.
    rig_.band->inject(Fault::NoReply, 10);
    Steps steps;
    hub().retrieveBandInfo(steps.done());
    rig_.loop().advance(60.0);
    // Mended: reply time-outs take tries too, so a band that never answers ends the step after three.
    EXPECT_EQ(rig_.band->received().size(), 3u);
    EXPECT_EQ(results_, std::vector<std::string>{"NO"});
}

// Each setting is sent as one command whose first byte is its opcode, and values wider than a byte
// go low byte first: user ID 258 is 0x0102 and travels as 02 01 00 00, the switches 0x0102 as 02
// 01. The steps are chained through their Done functions, so the order of the received commands is
// the order of the calls.
TEST_F(Hub, UserSettingsReachTheBandAsTheirExactBytes) {
    auto user = std::make_shared<SmartBandUser>();
    user->gender = 1;
    user->age = 30;
    user->userHeight = 175;
    user->userWeight = 70;
    user->userID = 258;
    // This alarm goes out as 7, 0 and 62, which is 0x3E with bits 1 to 5 set. No other alarm is
    // given, and the remaining six bytes are 0.
    user->clock1 = {7, 0, kAlarmWorkdays, true, std::nullopt};
    user->displayEnable = 1;
    // Times are seconds from midnight: 28800 is 8:00 and 79200 is 22:00. They appear in command
    // 0x11 as 08 00 and 16 00, 0x16 being 22.
    user->displayBeginTime = 28800;
    user->displayEndTime = 79200;
    user->ancsSwitch = 0x0102;
    hub().curUser = user;
    ASSERT_TRUE(rig_.connect());

    Steps steps;
    auto& h = hub();
    auto done = steps.done();
    // One step after the other, as a procedure chains them.
    h.saveUserInfoToBand([&, done](bool ok, auto reply) {
        done(ok, reply);
        h.updateBandClock([&, done](bool ok, auto reply) {
            done(ok, reply);
            h.updateLongSitSettings([&, done](bool ok, auto reply) {
                done(ok, reply);
                h.updateLedSettings([&, done](bool ok, auto reply) {
                    done(ok, reply);
                    h.updateANCS([&, done](bool ok, auto reply) {
                        done(ok, reply);
                        h.updateECOSettings([&, done](bool ok, auto reply) {
                            done(ok, reply);
                            h.resetTimeComplete(done);
                        });
                    });
                });
            });
        });
    });
    rig_.loop().advance(5.0);

    ASSERT_EQ(steps.list().size(), 7u);
    for (const auto& [ok, reply] : steps.list()) EXPECT_TRUE(ok);
    // The time command depends on the moment it is sent, so it is copied from what the band
    // received and put into the expected list. That comparison proves only its place at the end;
    // its length, opcode and last byte are checked separately.
    const pf::Bytes clock = rig_.band->received().back();
    EXPECT_EQ(rig_.band->received(),
              (std::vector<pf::Bytes>{
                  {0x07, 0x00, 0x01, 30, 175, 70, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00},
                  {0x0C, 7, 0, 62, 0, 0, 0, 0, 0, 0},
                  {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {0x11, 0x00, 0x00, 0x08, 0x00, 0x16, 0x00, 0x23, 0x59},
                  {0x12, 0x02, 0x01},
                  {0x18, 0x00},
                  clock,
              }));
    ASSERT_EQ(clock.size(), 6u);
    EXPECT_EQ(clock[0], 0x03);
    EXPECT_EQ(clock[5], 0x08);
    EXPECT_EQ(texts_.back(), "同步时间成功");

    // Once the band holds the user's body data, the user step sends nothing.
    pf::Bytes reply(46, 0);
    reply[0] = 0x13;
    reply[19] = 1;  // gender, age, height, weight: payload bytes 19 to 22
    reply[20] = 30;
    reply[21] = 175;
    reply[22] = 70;
    ASSERT_TRUE(BandDeviceInfo::fromReply(reply));
    ASSERT_FALSE(BandDeviceInfo::fromReply(pf::Bytes(45, 0)));
    hub().deviceInfo = *BandDeviceInfo::fromReply(reply);
    rig_.band->clearRecords();
    Steps again;
    hub().saveUserInfoToBand(again.done());
    // With nothing to send, Done is called before saveUserInfoToBand returns, with success and no
    // reply. The loop is advanced afterwards to let a queued write, if there were one, reach the
    // band before the check.
    ASSERT_EQ(again.list().size(), 1u);
    EXPECT_TRUE(again.list()[0].first);
    EXPECT_FALSE(again.list()[0].second);
    rig_.loop().advance(1.0);
    EXPECT_TRUE(rig_.band->received().empty());
}

TEST_F(Hub, LinkLostInTheMiddleOfAStepEndsItOnce) {
    hub().curUser = std::make_shared<SmartBandUser>();
    ASSERT_TRUE(rig_.connect());
    rig_.band->inject(Fault::NoReply);  // the alarms are written, their answer never comes
    Steps steps;
    hub().updateBandClock(steps.done());
    // Half a second is enough for the command to reach the band and too short for the step to end
    // by time-out, so the link drops while the step is still waiting.
    rig_.loop().advance(0.5);
    ASSERT_EQ(rig_.band->received().size(), 1u);
    rig_.band->dropLink();
    // The long wait passes the point where the unanswered command would have timed out. An ending
    // reported for both the lost link and the time-out would show as a second entry.
    rig_.loop().advance(60.0);

    ASSERT_EQ(steps.list().size(), 1u);
    EXPECT_FALSE(steps.list()[0].first);
    EXPECT_EQ(results_, std::vector<std::string>{"NO"});
}

// Without a connection the three tries are spent inside the call itself, so Done has its single
// failure before the loop runs. Each try posts its progress text, which is why the same text
// arrives three times, but there is one outcome.
TEST_F(Hub, StepWithoutALinkFailsAtOnce) {
    hub().curUser = std::make_shared<SmartBandUser>();
    Steps steps;
    hub().updateLedSettings(steps.done());
    ASSERT_EQ(steps.list().size(), 1u);
    EXPECT_FALSE(steps.list()[0].first);
    rig_.loop().advance(1.0);
    EXPECT_EQ(results_, std::vector<std::string>{"NO"});
    EXPECT_EQ(texts_, std::vector<std::string>(3, "正在同步勿扰模式..."));
}

// The simulated band's history comes back, record for record, from its pages.
TEST_F(Hub, StoredRecordsComeInPagesThatRebuildTheHistory) {
    sandbox::SimulatedBand::History history;
    history.days = 2;
    rig_.band->setHistory(history);
    const auto expected = rig_.band->sportRecords();
    // A frame carries at most 250 payload bytes, which leaves room for (250 - 9) / 6 = 40 records.
    // More than 100 records therefore need at least three pages, so the paging is really used.
    ASSERT_GT(expected.size(), 100u);
    ASSERT_TRUE(rig_.connect());

    std::vector<SportData> records;
    // The two bytes after the opcode are a count, low byte first. The first request gives 0x7FFF,
    // well above what is stored, and each later one gives the number of records still to come.
    pf::Bytes request{0x02, 0xFF, 0x7F};
    // The limit ends the test if the count stops falling, for example when a page brings no
    // records and the same request would be repeated.
    for (int page = 0; page < 200; ++page) {
        Outcomes outcome;
        ASSERT_TRUE(rig_.send(request, outcome));
        rig_.loop().advance(1.0);
        ASSERT_EQ(outcome.size(), 1u);
        const pf::Bytes reply = *outcome.list()[0].data;
        // At least 10 bytes are needed before the size is used below, since subtracting 9 from a
        // smaller unsigned size would wrap to a huge record count.
        ASSERT_GE(reply.size(), 10u);
        const std::uint16_t left = static_cast<std::uint16_t>(reply[2] | reply[3] << 8);
        // The base time has four bytes, low byte first. The top byte is widened to unsigned before
        // the shift, as a value of 0x80 or more would otherwise reach the sign bit of an int.
        const std::uint32_t base = reply[4] | reply[5] << 8 | reply[6] << 16 | static_cast<std::uint32_t>(reply[7]) << 24;
        // Eight header bytes come before the records and one byte follows them; each record takes
        // six. A reply of 69 bytes thus holds 10.
        const std::size_t n = (reply.size() - 9) / 6;
        for (std::size_t i = 0; i < n; ++i) records.push_back(SportData::initWithData(&reply[8 + 6 * i], base));
        // The count includes the records of this page, so the last page is the one that holds all
        // that were left. With 300 left and 40 in the page, the next request asks for 260, sent as
        // 04 01.
        if (left == n) break;
        const std::uint16_t next = static_cast<std::uint16_t>(left - n);
        request = {0x02, static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8)};
    }
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].startTime, expected[i].start) << i;
        // A decoded record is expected to last until the next one starts, so its end is compared
        // with the following start. The last record has no successor and uses its own duration.
        const std::uint32_t end =
            i + 1 < expected.size() ? expected[i + 1].start : expected[i].start + expected[i].duration;
        EXPECT_EQ(records[i].startTime + records[i].duration, end) << i;
        EXPECT_EQ(records[i].state, expected[i].state) << i;
        EXPECT_EQ(records[i].steps, expected[i].steps) << i;
    }
    // Nights, walks, runs and rest, contiguous.
    int sleepy = 0, walks = 0, runs = 0;
    // These counts check the simulated history itself, so that the comparison above covers every
    // kind of record. State 0 counts as sleep only with a step value above 0, which leaves out the
    // records of plain rest. Two days give 60 walks and 20 runs.
    for (const auto& r : expected) {
        sleepy += r.state == 0 && r.steps > 0;
        walks += r.state == 1;
        runs += r.state == 2;
    }
    EXPECT_EQ(walks, 2 * 3 * 10);
    EXPECT_EQ(runs, 2 * 10);
    EXPECT_GT(sleepy, 2 * 30);
}

}  // namespace

}  // namespace Townpass::band
