// The band settings' pages: the message reminders' mask bits, the power-saving modes, the version log, the alarm
// editing, the step goal and the body data with its index and classes.
#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/link/Command.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/screens/AlarmSettingsViewController.h"
#include "app/band/screens/BatteryManageController.h"
#include "app/band/screens/BodySettingsViewController.h"
#include "app/band/screens/SettingsViewController.h"
#include "app/band/screens/SmartBandMsgSyncViewController.h"
#include "app/band/screens/SmartBandVersionLogViewController.h"
#include "band_screens_fixture.h"
#include "support/band_rig.h"

namespace Townpass::band {
namespace {

using sandbox::Json;

class BandSettingsPages : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GT(signInWithNickname(), 0);
    }
    SmartBandUser& user() { return *hub().curUser; }
    // The rows of the settings page from the top, each by its name and its frame.
    static std::vector<std::pair<std::string, pf::ui::Rect>> rowsOf(const std::shared_ptr<SettingsViewController>& page) {
        std::vector<std::pair<std::string, pf::ui::Rect>> rows;
        for (const auto& view : page->detailView()->subviews())
            if (!view->accessibilityIdentifier().empty()) rows.emplace_back(view->accessibilityIdentifier(), view->frame());
        return rows;
    }
    // The alarm editor's day buttons, Sunday to Saturday.
    static constexpr const char* kDays[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
};

TEST(ReminderMask, SetsAndClearsOneBitKeepingTheOthers) {
    using P = SmartBandMsgSyncViewController;
    std::uint16_t mask = 0;
    mask = P::withReminder(mask, P::WeChat, true);
    EXPECT_EQ(mask, 8);
    mask = P::withReminder(mask, P::QQ, true);
    EXPECT_EQ(mask, 24);
    mask = P::withReminder(mask, P::WeChat, false);
    EXPECT_EQ(mask, 16);
    // Bits 5 to 15 are never touched.
    EXPECT_EQ(P::withReminder(0xFFE0, P::Quarn, true), 0xFFE1);
    EXPECT_EQ(P::withReminder(0xFFFF, P::Phone, false), 0xFFFD);
    EXPECT_EQ(P::withReminder(0, P::Sms, true), 4);
}

TEST_F(BandSettingsPages, ReminderSwitchesShowAndChangeTheMask) {
    user().ancsSwitch = 0x0020 | 2;  // a bit of no switch, and calls
    auto page = open<SmartBandMsgSyncViewController>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "消息提醒设置");
    EXPECT_TRUE(viewShowing<pf::ui::Switch>("来电提醒开关")->isOn());
    for (const char* name : {"乐途通消息开关", "短信提醒开关", "微信提醒开关", "QQ提醒开关"})
        EXPECT_FALSE(viewShowing<pf::ui::Switch>(name)->isOn()) << name;
    { auto tapped = tap("微信提醒开关"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_EQ(user().ancsSwitch, 0x0020 | 2 | 8);
    { auto tapped = tap("QQ提醒开关"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_EQ(user().ancsSwitch, 0x0020 | 2 | 8 | 16);
    { auto tapped = tap("来电提醒开关"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    { auto tapped = tap("乐途通消息开关"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_EQ(user().ancsSwitch, 0x0020 | 8 | 16 | 1);
}

TEST(PowerModes, TheStoredModeOfTheSwitches) {
    EXPECT_EQ(BatteryManageController::modeOf(false, false), "PM0");
    EXPECT_EQ(BatteryManageController::modeOf(true, false), "PM1");
    EXPECT_EQ(BatteryManageController::modeOf(false, true), "PM2");
}

TEST_F(BandSettingsPages, PowerSwitchesExcludeEachOtherAndStoreTheModeFirst) {
    const auto key = perUserKey(kBandECOModelKey);
    TownpassPlartform::saveSetting(key, "PM1");
    auto page = open<BatteryManageController>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "电源管理");
    auto first = viewShowing<pf::ui::Switch>("省电模式一开关"), second = viewShowing<pf::ui::Switch>("省电模式二开关");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isOn());
    EXPECT_FALSE(second->isOn());
    EXPECT_EQ(first->superview()->layer().cornerRadius, 8);
    // The second on turns the first off: "PM2"; off again: "PM0" (stored though no band is reached).
    { auto tapped = tap("省电模式二开关"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_FALSE(first->isOn());
    EXPECT_TRUE(second->isOn());
    EXPECT_EQ(TownpassPlartform::setting(key), "PM2");
    { auto tapped = tap("省电模式二开关"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_EQ(TownpassPlartform::setting(key), "PM0");
    { auto tapped = tap("省电模式一开关"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_EQ(TownpassPlartform::setting(key), "PM1");
}

TEST_F(BandSettingsPages, VersionLogShowsTheVersionInHexAndTheReleaseNote) {
    EXPECT_EQ(SmartBandVersionLogViewController::versionText(258), "0102");
    EXPECT_EQ(SmartBandVersionLogViewController::versionText(4660), "1234");
    TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{258}));
    TownpassPlartform::saveSetting(kBandFirmwareLogKey, "修复了计步问题");
    auto page = open<SmartBandVersionLogViewController>();
    ASSERT_TRUE(page);
    EXPECT_TRUE(viewShowing<pf::ui::Label>("0102"));
    EXPECT_TRUE(viewShowing<pf::ui::TextView>("修复了计步问题"));
}

// Turned, the release note fills the room under its heading and ends on the screen, so that its lower lines can be
// scrolled to (it kept its upright height and ran 250 points below the turned screen); upright again, as it was.
TEST_F(BandSettingsPages, TurnedTheVersionLogsNoteEndsOnTheScreen) {
    TownpassPlartform::saveSetting(kBandFirmwareLogKey, "修复了计步问题");
    auto page = open<SmartBandVersionLogViewController>();
    ASSERT_TRUE(page);
    auto note = viewShowing<pf::ui::TextView>("修复了计步问题");
    ASSERT_TRUE(note);
    const pf::ui::Rect upright = note->frame();
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    const pf::ui::Rect room = page->view()->frameInWindow();
    EXPECT_EQ(note->frameInWindow().maxY(), std::min(room.maxY(), screen.height) - 14);
    EXPECT_EQ(note->frameInWindow().width(), screen.width - 20);
    EXPECT_EQ(viewShowing<pf::ui::Label>("--")->frameInWindow().maxX(), screen.width - 15);
    turn(pf::ui::DeviceOrientation::Portrait);
    EXPECT_EQ(note->frame(), upright);
}

TEST_F(BandSettingsPages, SettingsRowsOpenTheirPages) {
    user().clock2 = {9, 30, 1, true, std::nullopt};
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    settings->functionSelected(0);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<SmartBandMsgSyncViewController>(nav_->topViewController()));
    nav_->popViewController(false);
    settings->functionSelected(2);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<BatteryManageController>(nav_->topViewController()));
    nav_->popViewController(false);
    { auto tapped = tap("闹钟2时间"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<AlarmSettingsViewController>(nav_->topViewController()));
    auto picker = shownView<pf::ui::PickerView>();  // the second alarm's time
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selectedRow(0), 9);
    EXPECT_EQ(picker->selectedRow(1), 30);
}

// The firmware row checks for a newer image only with a bound band, its firmware's version known and no update
// running; otherwise a tap does nothing (before, it opened the version log). Its second line names the band and
// the version.
TEST_F(BandSettingsPages, TheFirmwareRowActsOnlyWithABoundBandAndItsVersion) {
    const struct {
        bool bound, version, updating, checks;
    } cases[] = {{false, true, false, false}, {true, false, false, false}, {true, true, true, false},
                 {true, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bound << c.version << c.updating);
        user().lastSyncDevice = c.bound ? "A1:B2:C3:D4:E5:F6" : "";
        if (c.version) TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{258}));
        else TownpassPlartform::removeUserDefaultKey(kCurrentBandFirmwareVersionKey);
        hub().isUpdating = c.updating;
        auto settings = open<SettingsViewController>();
        ASSERT_TRUE(settings);
        { auto scrolled = pf::ui::Driver().scrollTo("固件更新"); ASSERT_TRUE(scrolled) << scrolled.error().message; }
        settle();
        auto lines = shown<pf::ui::Label>("固件版本");
        EXPECT_EQ(static_cast<bool>(lines), c.version);
        if (lines) {
            EXPECT_EQ(lines->numberOfLines(), 2);
            EXPECT_EQ(lines->text(), (c.bound ? std::string("A1:B2:C3:D4:E5:F6") : std::string()) + "\n固件版本:0102");
        }
        { auto tapped = tap("固件更新"); ASSERT_TRUE(tapped) << tapped.error().message; }
        settle();
        // The check asks a firmware server that is not there: it fails, and the version log shows.
        EXPECT_EQ(nav_->topViewController() != settings, c.checks);
        EXPECT_EQ(hub().isUpdating, c.updating);
        hub().isUpdating = false;
        nav_->popToRootViewController(false);
        settle();
        dismissAlerts();
    }
}

// The alarms' header is 75 high, an alarm and a function 55, the display window 150 and the goal cell 400, one under
// another; leaving the page lets the screen sleep again.
TEST_F(BandSettingsPages, TheLayoutsHeightsAndTheIdleTimerOnLeaving) {
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    const auto rows = rowsOf(settings);
    const std::vector<std::pair<std::string, double>> expected = {
        {"SettingsAlarmHeaderCell", 75}, {"AlarmCell", 55},     {"AlarmCell", 55},         {"AlarmCell", 55},
        {"DisplayCell", 150},            {"SettingsAlarmCell", 400}, {"FunctionCell", 55}, {"FunctionCell", 55},
        {"FunctionCell", 55},            {"FunctionCell", 55},  {"FunctionCell", 55}};
    ASSERT_EQ(rows.size(), expected.size());
    double y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, expected[i].first) << i;
        EXPECT_EQ(rows[i].second.y(), y) << i;
        EXPECT_EQ(rows[i].second.height(), expected[i].second) << i;
        y += expected[i].second;
    }
    pf::ui::Application::shared().setIdleTimerDisabled(true);
    nav_->popViewController(false);
    settle();
    EXPECT_FALSE(pf::ui::Application::shared().isIdleTimerDisabled());
}

TEST_F(BandSettingsPages, AlarmEditShowsTheAlarmAndSavesItWithoutBitSeven) {
    user().clock2 = {7, 5, 62 | 0x80, true, std::nullopt};
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    { auto tapped = tap("闹钟2时间"); ASSERT_TRUE(tapped) << tapped.error().message; }  // the editor hands it back
    settle();
    auto alarm = std::dynamic_pointer_cast<AlarmSettingsViewController>(nav_->topViewController());
    ASSERT_TRUE(alarm);
    auto picker = shownView<pf::ui::PickerView>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selectedRow(0), 7);
    EXPECT_EQ(picker->selectedRow(1), 5);
    // Monday to Friday.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(viewShowing<pf::ui::Button>(kDays[i])->isSelected(), i >= 1 && i <= 5) << i;
    ASSERT_TRUE(picker->userSelectRow(6, 0));
    ASSERT_TRUE(picker->userSelectRow(45, 1));
    { auto tapped = tap("周六"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    const std::size_t before = cloudCount(sandbox::BandAction{1011, 22, 22});
    { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    settle();
    EXPECT_EQ(user().clock2.calClockFreq, 62 | 64);
    EXPECT_EQ(user().clock2.calClockHour, 6);
    EXPECT_TRUE(user().clock2.isValid);
    EXPECT_EQ(cloudCount(sandbox::BandAction{1011, 22, 22}), before + 1);
    loop_->advance(1);
    EXPECT_EQ(nav_->topViewController(), settings);
    settle();
    // The settings show the alarm as edited.
    EXPECT_EQ(viewShowing<pf::ui::Label>("闹钟2时间")->text(), "06:45");
    EXPECT_TRUE(shows(SettingsViewController::getRepeatTimeString(62 | 64)));
}

// Mended fault: an alarm that was off (闹钟2), edited and saved, was switched on behind the person's back. An alarm
// set to 07:30 on workdays and saved keeps its switch as it was, off or on, in the band user, in what goes to the
// cloud and on the settings table's switch.
TEST_F(BandSettingsPages, AnAlarmSavedKeepsItsSwitch) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        user().clock2 = {0, 0, 0, on, std::nullopt};
        auto settings = open<SettingsViewController>();
        ASSERT_TRUE(settings);
        { auto tapped = tap("闹钟2时间"); ASSERT_TRUE(tapped) << tapped.error().message; }
        settle();
        auto picker = shownView<pf::ui::PickerView>();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(picker->userSelectRow(7, 0));
        ASSERT_TRUE(picker->userSelectRow(30, 1));
        for (int i = 1; i <= 5; ++i) { auto tapped = tap(kDays[i]); ASSERT_TRUE(tapped) << tapped.error().message; }
        { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; }
        settle();
        loop_->advance(1);
        settle();
        dismissAlerts();
        EXPECT_EQ(user().clock2.isValid, on);
        EXPECT_EQ(user().clock2.calClockFreq, 62);
        const auto sent = sentToCloud(sandbox::BandAction{1011, 22, 22});
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(sent.back()["data"].get<std::string>().find(std::string("{\"alarmTime\":27000,\"repeat\":62,\"valid\":") +
                                                             (on ? "1" : "0") + "}"),
                  std::string::npos)
            << sent.back()["data"].get<std::string>();
        ASSERT_TRUE(viewShowing<pf::ui::Switch>("闹钟2"));
        EXPECT_EQ(viewShowing<pf::ui::Switch>("闹钟2")->isOn(), on);
        nav_->popToRootViewController(false);
        settle();
    }
}

TEST_F(BandSettingsPages, AnAlarmWithoutADayIsRefused) {
    user().clock1 = {7, 0, 1, true, std::nullopt};
    auto settings = open<SettingsViewController>();
    { auto tapped = tap("闹钟1时间"); ASSERT_TRUE(tapped) << tapped.error().message; }  // the editor hands it back
    settle();
    auto alarm = std::dynamic_pointer_cast<AlarmSettingsViewController>(nav_->topViewController());
    ASSERT_TRUE(alarm);
    { auto tapped = tap("周日"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    for (const char* day : kDays) EXPECT_FALSE(viewShowing<pf::ui::Button>(day)->isSelected()) << day;
    const std::size_t before = cloudCount(sandbox::BandAction{1011, 22, 22});
    { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    EXPECT_EQ(alertText(), "亲，您还没有选择闹钟的日期哦！请您至少勾选周日~周六中的一项。");
    EXPECT_EQ(nav_->topViewController(), alarm);
    nav_->popViewController(false);
    settle();
    EXPECT_TRUE(shows(SettingsViewController::getRepeatTimeString(1)));  // the alarm as it was
    EXPECT_EQ(cloudCount(sandbox::BandAction{1011, 22, 22}), before);
}

// Turned, the alarm editor's seven days share the wider screen and the page scrolls down to its save button, which
// saves the alarm (the days kept the narrow screen's places and the save button lay below the screen, out of reach).
TEST_F(BandSettingsPages, TurnedTheAlarmEditorSharesItsWidthAndScrollsToItsSaveButton) {
    user().clock1 = {7, 0, 1, true, std::nullopt};
    auto settings = open<SettingsViewController>();
    { auto tapped = tap("闹钟1时间"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<AlarmSettingsViewController>(nav_->topViewController()));
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    const double seventh = (screen.width - 20) / 7;
    EXPECT_DOUBLE_EQ(viewShowing<pf::ui::Button>("周日")->frameInWindow().midX(), 10 + seventh / 2);
    EXPECT_DOUBLE_EQ(viewShowing<pf::ui::Button>("周六")->frameInWindow().midX(), screen.width - 10 - seventh / 2);
    auto save = viewShowing<pf::ui::Button>("保存");
    ASSERT_TRUE(save);
    expectReachedByScrolling(*save, "保存");
    const std::size_t before = cloudCount(sandbox::BandAction{1011, 22, 22});
    { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    settle();
    EXPECT_EQ(cloudCount(sandbox::BandAction{1011, 22, 22}), before + 1);
}

// The goal cell shows what the slider chose: its steps and calories labels, and the slider's own position.
TEST_F(BandSettingsPages, TheGoalSliderAndTheRecommendedGoal) {
    user().playCalory = 12345;
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    { auto scrolled = pf::ui::Driver().scrollTo("推荐目标"); ASSERT_TRUE(scrolled) << scrolled.error().message; }
    settle();
    EXPECT_TRUE(shows("12345步"));
    EXPECT_TRUE(shows("469千卡"));
    const std::pair<int, std::pair<const char*, const char*>> positions[] = {
        {1, {"500步", "19千卡"}}, {24, {"12000步", "456千卡"}}, {100, {"50000步", "1900千卡"}}};
    auto cell = shownView<SettingsAlarmCell>();
    ASSERT_TRUE(cell);
    for (const auto& [p, texts] : positions) {
        cell->targetSliderValueChange(p + 0.7);  // a slider's value is cut to its whole position
        settle();
        EXPECT_EQ(user().playCalory, p * 500);
        EXPECT_TRUE(shows(texts.first)) << texts.first;
        EXPECT_TRUE(shows(texts.second)) << texts.second;
    }
    { auto tapped = tap("推荐目标"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    settle();
    EXPECT_EQ(user().playCalory, 12000);
    EXPECT_TRUE(shows("12000步"));
    EXPECT_TRUE(shows("456千卡"));
    EXPECT_FALSE(sentToCloud(sandbox::BandAction{1011, 23, 22}).empty());
}

TEST(BodyMassIndex, ValuesAndClasses) {
    const struct {
        std::int64_t height, weight, bmi;
        const char* type;
    } cases[] = {{170, 65, 22, "完美"}, {170, 73, 25, "偏重"}, {160, 90, 35, "肥胖"}, {180, 58, 17, "偏瘦"},
                 {170, 72, 24, "完美"}, {0, 60, 600000, "肥胖"}, {100, 18, 18, "完美"}, {100, 34, 34, "偏重"}};
    for (const auto& c : cases) {
        EXPECT_EQ(BodySettingsViewController::bmiOf(c.height, c.weight), c.bmi) << c.height << "/" << c.weight;
        EXPECT_EQ(BodySettingsViewController::bodyTypeOf(c.bmi), c.type) << c.bmi;
    }
}

TEST_F(BandSettingsPages, BodyDataStepsAndSavesWithTheTrueName) {
    user().userHeight = 170;
    user().userWeight = 72;
    user().gender = 1;
    user().nickName = "李四";
    user().lastSyncDevice = "";
    user().birthdate = SmartBandUser::calBirthdateFromAge(30);
    TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), "张三");
    auto body = open<BodySettingsViewController>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title(), "设置");
    EXPECT_EQ(viewShowing<pf::ui::Label>("身高值")->text(), "170");
    EXPECT_EQ(viewShowing<pf::ui::Label>("年龄值")->text(), "30");
    EXPECT_EQ(shownView<pf::ui::SegmentedControl>()->selectedSegmentIndex(), 1);
    // Mended: the index of the values shown from the start (it showed "--" until a value was stepped).
    EXPECT_EQ(viewShowing<pf::ui::Label>("BMI值")->text(), "24");
    EXPECT_TRUE(shows("完美"));
    { auto tapped = tap("体重加"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_EQ(viewShowing<pf::ui::Label>("体重值")->text(), "73");
    EXPECT_EQ(viewShowing<pf::ui::Label>("BMI值")->text(), "25");
    EXPECT_TRUE(shows("偏重"));
    for (int i = 0; i < 40; ++i) { auto tapped = tap("年龄减"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    EXPECT_EQ(viewShowing<pf::ui::Label>("年龄值")->text(), "0");  // never below 0
    { auto tapped = tap("年龄加"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    const std::size_t before = cloudCount(sandbox::BandAction{1008, 1, 2});
    { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    settle();
    EXPECT_EQ(user().userWeight, 73);
    EXPECT_EQ(user().age, 1);
    EXPECT_EQ(user().nickName, std::optional<std::string>("张三"));
    EXPECT_EQ(cloudCount(sandbox::BandAction{1008, 1, 2}), before + 1);
    // No band bound: the page closes once the cloud accepted.
    loop_->advance(1);
    EXPECT_NE(nav_->topViewController(), body);
    // What the page saved is what the cloud gives back at the next sign-in: the gender chosen and the true name.
    user().gender = 0;
    user().nickName = kDefaultBandNickName;
    ASSERT_GT(signInToCloud(), 0);
    EXPECT_EQ(user().gender, 1);
    EXPECT_EQ(user().nickName, std::optional<std::string>("张三"));
    EXPECT_EQ(user().userWeight, 73);
}

// Turned, the body data page scrolls down to its save button, and its values and their buttons keep to the right edge
// of the wider screen. The save button lay below the screen with nothing to scroll, so the band module's first page
// could not be saved and left; the minus buttons and the values stayed where the narrow screen put them.
TEST_F(BandSettingsPages, TurnedTheBodyDataPageKeepsItsRowsAtTheRightAndScrollsToItsSaveButton) {
    user().userHeight = 170;
    user().userWeight = 72;
    user().lastSyncDevice = "";
    auto body = open<BodySettingsViewController>();
    ASSERT_TRUE(body);
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    const struct {
        const char* name;
        double left;  // its distance from the right edge
    } parts[] = {{"体重减", 175}, {"体重值", 130}, {"体重加", 55}};
    for (const auto& part : parts) {
        auto shown = viewShowing<pf::ui::View>(part.name);
        ASSERT_TRUE(shown) << part.name;
        EXPECT_EQ(shown->frameInWindow().x(), screen.width - part.left) << part.name;
    }
    auto save = viewShowing<pf::ui::Button>("保存");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->frameInWindow().width(), screen.width - 30);
    expectReachedByScrolling(*save, "保存");
    const std::size_t before = cloudCount(sandbox::BandAction{1008, 1, 2});
    { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; dismissAlerts(); }
    settle();
    EXPECT_EQ(cloudCount(sandbox::BandAction{1008, 1, 2}), before + 1);
}

// With a bound band the page closes once the band holds the new body data; a cloud request that fails keeps the
// page open (before, it went on to the band and closed, the values saved on the handset only) and the change's time
// is kept.
TEST_F(BandSettingsPages, BodyDataWithABoundBandAndWithTheCloudFailing) {
    auto& rig = band();
    sharedState().isInSmartBandModle = true;
    user().lastSyncDevice = rig.band->macIP();
    user().userHeight = 170;
    user().userWeight = 72;
    user().birthdate = SmartBandUser::calBirthdateFromAge(30);
    TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), "张三");
    for (const bool cloudFails : {true, false}) {
        SCOPED_TRACE(cloudFails ? "the cloud fails" : "the cloud takes it");
        if (cloudFails)
            bandServer().on({1008, 1, 2}, [](const sandbox::BandReceived&) {
                sandbox::BandReply reply;
                reply.status = 500;
                return reply;
            });
        else
            bandServer().on({1008, 1, 2}, [](const sandbox::BandReceived&) { return sandbox::BandReply::ok(""); });
        user().lastUpdate.reset();
        const std::int64_t weight = user().userWeight + 1;
        auto body = open<BodySettingsViewController>();
        ASSERT_TRUE(body);
        { auto tapped = tap("体重加"); ASSERT_TRUE(tapped) << tapped.error().message; }
        const double saved = clock_->now();
        { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; }
        settle();
        for (int i = 0; i < 10; ++i) {
            loop_->advance(1);
            settle();
        }
        EXPECT_EQ(user().userWeight, weight);
        EXPECT_EQ(user().lastUpdate, std::optional<double>(saved));
        EXPECT_EQ(SmartBandUser::lastUser()->userWeight, weight);
        if (cloudFails) {
            EXPECT_EQ(nav_->topViewController(), body);
            EXPECT_EQ(rig.band->info().weight, 70);
            nav_->popViewController(false);
        } else {
            EXPECT_NE(nav_->topViewController(), body);
            EXPECT_EQ(rig.band->info().weight, weight);
        }
        dismissAlerts();
    }
}

// The body data page's twin, which no screen opens: its values from the band user on each appearance (the stored
// age, the index at once, the nickname field empty), the typed nickname saved with the body data by 完成, which sends
// the profile, writes the band and closes the page.
TEST_F(BandSettingsPages, TheTwinPageSavesTheTypedNicknameWithTheBodyData) {
    auto& rig = band();
    sharedState().isInSmartBandModle = true;
    user().lastSyncDevice = rig.band->macIP();
    user().userHeight = 170;
    user().userWeight = 60;
    user().age = 33;
    user().gender = 0;
    user().nickName = "旧名";
    auto twin = routes().make<ModifyUserInfoViewController>();
    ASSERT_TRUE(twin);
    nav_->pushViewController(twin, false);
    settle();
    EXPECT_EQ(twin->title(), kModifyUserInfoTitle);
    EXPECT_EQ(viewShowing<pf::ui::Label>("年龄值")->text(), "33");
    EXPECT_EQ(viewShowing<pf::ui::Label>("BMI值")->text(), "20");
    EXPECT_EQ(shownView<pf::ui::SegmentedControl>()->selectedSegmentIndex(), 0);
    { auto typed = type("请输入昵称", "小红"); ASSERT_TRUE(typed) << typed.error().message; }
    { auto tapped = tap("女"); ASSERT_TRUE(tapped) << tapped.error().message; }
    { auto tapped = tap("身高加"); ASSERT_TRUE(tapped) << tapped.error().message; }
    EXPECT_EQ(viewShowing<pf::ui::Label>("身高值")->text(), "171");
    const std::size_t before = cloudCount(sandbox::BandAction{1008, 1, 2});
    { auto tapped = tap("完成"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    for (int i = 0; i < 10 && nav_->topViewController() == twin; ++i) {
        loop_->advance(1);
        settle();
    }
    EXPECT_EQ(user().nickName, std::optional<std::string>("小红"));
    EXPECT_EQ(user().userHeight, 171);
    EXPECT_EQ(user().gender, 1);
    EXPECT_EQ(user().age, 33);
    EXPECT_EQ(cloudCount(sandbox::BandAction{1008, 1, 2}), before + 1);
    EXPECT_EQ(sentToCloud(sandbox::BandAction{1008, 1, 2}).back()["nickname"], "小红");
    EXPECT_EQ(rig.band->info().height, 171);
    EXPECT_NE(nav_->topViewController(), twin);
}

}  // namespace
}  // namespace Townpass::band
