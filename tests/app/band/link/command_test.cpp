// The band command set: the payload of every command, built from the band user's settings and the clock.
#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/band/data/SmartBandUser.h"
#include "app/band/link/Command.h"
#include "support/environment_fixture.h"

namespace Townpass::band {

namespace {

// Checks the exact bytes each band command puts on the link. Settings go into the shared current
// band user or the settings store, Command builds the item from them and the clock, and the tests
// compare its whole payload. The zone is fixed at +8 first, because the clock command carries it.
class CommandSet : public testing_support::EnvironmentFixture {
protected:
    CommandSet() { environment_.env().setTimeZone(pf::TimeZone::named("Asia/Shanghai", 8 * 3600)); }

    // Creates the band user on first use, so a test that never calls this runs without one.
    SmartBandUser& user() {
        if (!currentBandUser()) currentBandUser() = std::make_shared<SmartBandUser>();
        return *currentBandUser();
    }
    // A command that cannot be built reads as an empty payload, so a comparison fails instead of
    // dereferencing null.
    static pf::Bytes bytes(std::int64_t type) {
        auto item = Command::type(type, nullptr);
        return item ? item->payload() : pf::Bytes{};
    }
};

TEST_F(CommandSet, FixedCommands) {
    const std::vector<std::pair<std::int64_t, pf::Bytes>> cases = {
        {BandCommandWatchBind, {0x10, 0x00}}, {BandCommandInfo, {0x13}}, {BandCommandSportData, {0x02, 0xFF, 0x7F}},
        {BandCommandUnbind, {0x5E, 0x00}},    {BandCommandPowerMode, {0x18, 0x00}},
    };
    for (const auto& [type, payload] : cases) EXPECT_EQ(bytes(type), payload) << "type " << type;
    EXPECT_EQ(Command::NFCtype(BandCommandNFC, nullptr)->payload(), (pf::Bytes{0x90, 0x01}));
    EXPECT_FALSE(Command::NFCtype(3, nullptr));
    EXPECT_FALSE(Command::type(99, nullptr));
    // The number goes low byte first in four bytes: 1000 is 0x03E8, sent as E8 03 00 00.
    EXPECT_EQ(Command::commandRestroeDailySteps(1000, nullptr)->payload(), (pf::Bytes{0x09, 0xE8, 0x03, 0x00, 0x00}));
}

TEST_F(CommandSet, UserSettingsNeedABandUser) {
    // These five take their values from the band user; with none set, no item is built.
    for (std::int64_t type : {BandCommandUserInfo, BandCommandAlarms, BandCommandLongSit, BandCommandDisplay,
                              BandCommandANCS})
        EXPECT_FALSE(Command::type(type, nullptr)) << "type " << type;
}

TEST_F(CommandSet, UserSettingsAsTheBandReadsThem) {
    SmartBandUser& u = user();
    u.gender = 1;
    u.age = 30;
    u.userHeight = 175;
    u.userWeight = 70;
    // 258 is 0x0102, so its two low bytes differ and the payload's 02 01 00 00 shows the byte
    // order.
    u.userID = 258;
    u.clock1 = {7, 0, kAlarmWorkdays, true, std::nullopt};
    u.clock2 = {6, 30, kAlarmWeekend, false, std::nullopt};  // off: its mask is not sent
    u.clock3 = {23, 59, kAlarmEveryDay, true, std::nullopt};
    u.longSitEnable = 1;
    u.steps = 50;
    u.longSitBeginTime = 32400;
    u.longSitEndTime = 43200;
    u.longSitBegin2Time = 50400;
    u.longSitEnd2Time = 64800;
    u.ancsSwitch = 0x0102;
    EXPECT_EQ(bytes(BandCommandUserInfo),
              (pf::Bytes{0x07, 0x00, 0x01, 30, 175, 70, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00}));
    // Each alarm takes hour, minute and day mask. The second keeps 6:30 though it is off; only its
    // mask becomes 0.
    EXPECT_EQ(bytes(BandCommandAlarms), (pf::Bytes{0x0C, 7, 0, 62, 6, 30, 0, 23, 59, 127}));
    // Each window bound is split into hour and minute: 32400 s gives 9, 0.
    EXPECT_EQ(bytes(BandCommandLongSit), (pf::Bytes{0x0F, 0x3C, 50, 9, 0, 12, 0, 14, 0, 18, 0}));
    EXPECT_EQ(bytes(BandCommandANCS), (pf::Bytes{0x12, 0x02, 0x01}));
    u.longSitEnable = 0;
    // Switched off, the command keeps its 11 bytes, with zeros after the first.
    EXPECT_EQ(bytes(BandCommandLongSit), (pf::Bytes{0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A window within one day leaves two spans: 08:00-22:00 sends 00:00-08:00 and 22:00-23:59. One
// over midnight leaves a single span: 22:00-07:30 sends 07:30-22:00 (0x1E is 30) and zeros.
// Disabled, the whole day is sent; equal bounds count as within one day.
TEST_F(CommandSet, DisplayWindowIsSentAsTheHoursOutsideIt) {
    struct Case {
        std::int64_t enable, begin, end;
        pf::Bytes payload;
    };
    // "23:59" goes as the bytes 0x23 0x59, as the band reads it.
    const std::vector<Case> cases = {
        {1, 28800, 79200, {0x11, 0x00, 0x00, 0x08, 0x00, 0x16, 0x00, 0x23, 0x59}},
        {1, 79200, 27000, {0x11, 0x07, 0x1E, 0x16, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0, 28800, 79200, {0x11, 0x00, 0x00, 0x23, 0x59, 0x00, 0x00, 0x00, 0x00}},
        {1, 3600, 3600, {0x11, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x23, 0x59}},
    };
    for (const auto& c : cases) {
        user().displayEnable = c.enable;
        user().displayBeginTime = c.begin;
        user().displayEndTime = c.end;
        EXPECT_EQ(bytes(BandCommandDisplay), c.payload) << c.begin << "-" << c.end;
    }
}

TEST_F(CommandSet, ClockCarriesTheTimeAndTheZonesHours) {
    // 1700000000 = 0x6553F100.
    EXPECT_EQ(bytes(BandCommandClock), (pf::Bytes{0x03, 0x00, 0xF1, 0x53, 0x65, 0x08}));
    environment_.env().setTimeZone(pf::TimeZone::fromOffset(-5 * 3600));
    // The hours are a signed byte: -5 is 256 - 5 = 0xFB.
    EXPECT_EQ(bytes(BandCommandClock).back(), 0xFB);
    // Only whole hours after "GMT" count: "GMT+5:30" gives 5, and a text without an offset gives
    // 0.
    const std::vector<std::pair<std::string, std::int8_t>> abbreviations = {
        {"GMT+8", 8}, {"GMT-5", -5}, {"GMT+5:30", 5}, {"GMT", 0}, {"CST", 0}, {"", 0}};
    for (const auto& [text, hours] : abbreviations) EXPECT_EQ(Command::zoneHours(text), hours) << text;
    EXPECT_EQ(Command::zoneAbbreviation(pf::TimeZone::fromOffset(19800)), "GMT+5:30");
    EXPECT_EQ(Command::zoneAbbreviation(pf::TimeZone::gmt()), "GMT");
}

TEST_F(CommandSet, PowerModeFromTheSignedInUsersSetting) {
    // The mode is stored under a key ending in the signed-in user's id, so the id must be saved
    // first.
    TownpassPlartform::saveSetting(kUserIDKey, "42");
    // An unknown mode such as "PM9" falls back to 0.
    for (const auto& [stored, mode] : std::vector<std::pair<std::string, std::uint8_t>>{
             {"PM1", 1}, {"PM2", 2}, {"PM0", 0}, {"PM9", 0}}) {
        TownpassPlartform::saveSetting(SettingKey<std::string>{kBandECOModelKey.name + "42"}, stored);
        EXPECT_EQ(bytes(BandCommandPowerMode), (pf::Bytes{0x18, mode})) << stored;
    }
}

}  // namespace

}  // namespace Townpass::band
