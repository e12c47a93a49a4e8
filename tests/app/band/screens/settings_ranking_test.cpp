// The band settings screen's texts and what its switches and the time picker send; the step ranking's paging,
// praise and header (also when the own rank fails).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/Classes/Common/SharedState.h"
#include "app/band/screens/ChartsViewController.h"
#include "app/band/screens/SettingsClockViewController.h"
#include "app/band/screens/SettingsViewController.h"
#include "band_screens_fixture.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"

namespace Townpass::band {
namespace {

using sandbox::Json;

TEST(BandSettingsTexts, RepeatDaysTimesGoalAndCalories) {
    const std::pair<int, const char*> masks[] = {{0, "无"},          {62, "工作日"},     {65, "周末"},
                                                 {127, "每天"},      {3, "周日, 一"},    {42, "周一, 三, 五"},
                                                 {128, "周"}};
    for (const auto& [mask, text] : masks) EXPECT_EQ(SettingsViewController::getRepeatTimeString(mask), text) << mask;
    EXPECT_EQ(SettingsViewController::timeText(0), "00:00");
    EXPECT_EQ(SettingsViewController::timeText(81000), "22:30");
    EXPECT_EQ(SettingsViewController::secondsOf("23:59"), 86340);
    EXPECT_EQ(SettingsViewController::secondsOf("7:5"), std::nullopt);
    EXPECT_EQ(SettingsViewController::sliderValue(12000), 24);
    EXPECT_EQ(SettingsViewController::goalStepsText(12000), "12000步");
    EXPECT_EQ(SettingsViewController::goalCaloriesText(12000), "456千卡");
    EXPECT_EQ(SettingsViewController::sliderValue(750), 1);
    EXPECT_EQ(SettingsViewController::goalCaloriesText(750), "28千卡");
}

class BandSettings : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        sharedState().isInSmartBandModle = true;
        userId_ = signInToCloud();
        ASSERT_GT(userId_, 0);
        auto& user = *hub().curUser;
        user.clock1 = {7, 0, 62, true, std::nullopt};
        user.clock2 = {8, 30, 3, false, std::nullopt};
        user.clock3 = {22, 5, 0, false, std::nullopt};
        user.playCalory = 12000;
    }
    long long userId_ = -1;
};

TEST_F(BandSettings, ShowsTheProfilesAlarmsWindowsAndGoal) {
    // A window never set: from 00:00 to 23:59.
    hub().curUser->displayBeginTime = 0;
    hub().curUser->displayEndTime = 0;
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    // Every text the page's rows show, scrolled or not.
    std::set<std::string> texts;
    std::vector<pf::ui::ViewPtr> views{settings->view()};
    while (!views.empty()) {
        auto view = views.back();
        views.pop_back();
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(view)) texts.insert(label->text());
        if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(view)) texts.insert(button->currentTitle());
        for (const auto& sub : view->subviews()) views.push_back(sub);
    }
    for (const char* text : {"07:00", "工作日", "08:30", "周日, 一", "22:05", "无", "00:00", "23:59", "12000步",
                             "456千卡", "消息提醒设置", "同步云端数据", "电源管理", "固件更新", "取消绑定"})
        EXPECT_TRUE(texts.count(text)) << text;
    // On screen the loading indicator covers the whole window; leaving puts it back.
    EXPECT_TRUE(pf::ui::ProgressHUD::shared()->isFullScreen());
    nav_->popViewController(false);
    settle();
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isFullScreen());
}

// The goal's slider shows a knob at the goal (it was a bar with no knob), and a tap along it, where it lands,
// moves the goal there; the firmware row's two lines end above its hairline (they ran across it into 取消绑定).
TEST_F(BandSettings, TheGoalSliderHasItsKnobAndTheFirmwareRowKeepsToItsRow) {
    TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{0x0106}));
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    pf::ui::Driver driver;
    ASSERT_TRUE(driver.scrollTo("目标24"));
    auto track = shown("目标24");
    ASSERT_TRUE(track);
    const double width = track->bounds().width();
    auto knob = shown("targetSliderKnob");
    ASSERT_TRUE(knob);
    EXPECT_NEAR(knob->frameInWindow().midX(), track->frameInWindow().x() + width * 0.24, 0.5);
    ASSERT_TRUE(driver.tapAt("目标24", {width * 0.5, 9}));
    settle();
    EXPECT_EQ(hub().curUser->playCalory, 25000);
    EXPECT_TRUE(shows("25000步"));
    EXPECT_NEAR(shown("targetSliderKnob")->frameInWindow().midX(), shown("目标50")->frameInWindow().x() + width * 0.5, 0.5);

    ASSERT_TRUE(driver.scrollTo("取消绑定"));
    auto lines = std::dynamic_pointer_cast<pf::ui::Label>(shown("固件版本"));
    ASSERT_TRUE(lines);
    EXPECT_NE(lines->text().find("固件版本:0106"), std::string::npos);
    const pf::ui::Rect drawn = lines->convertToWindow(pf::ui::drawnTextRect(*lines));
    const pf::ui::Rect row = lines->superview()->frameInWindow();
    EXPECT_LE(drawn.maxY(), row.maxY() - 0.5) << "above the hairline";
    EXPECT_GE(drawn.y(), row.y());
    EXPECT_NEAR(drawn.height(), lines->bounds().height(), 1) << "both lines drawn";
}

TEST_F(BandSettings, DisplaySwitchSavesTheProfileThenSendsTheWindow) {
    hub().curUser->displayBeginTime = 22 * 3600;
    hub().curUser->displayEndTime = 0;  // shown and sent as 23:59
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    pf::ui::Switch on;
    on.setOn(true);
    settings->displaySwitchValueChanged(on);
    EXPECT_EQ(SmartBandUser::lastUser()->displayEnable, 1) << "saved before the upload";
    settle();
    const auto sent = sentToCloud({1011, 25, 22});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["startHour"], 22);
    EXPECT_EQ(sent[0]["endHour"], 23);
    EXPECT_EQ(sent[0]["endMinute"], 59);
    EXPECT_EQ(sent[0]["hand_up_enable"], 1);
}

TEST_F(BandSettings, AlarmSwitchKeepsTheDaysAndSendsAllThree) {
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    pf::ui::Switch first;
    first.setTag(0);
    settings->alarmSwitchValueChanged(first);
    first.setOn(true);
    settings->alarmSwitchValueChanged(first);
    settle();
    EXPECT_EQ(hub().curUser->clock1.calClockFreq, 62);
    EXPECT_TRUE(hub().curUser->clock1.isValid);
    const auto sent = sentToCloud({1011, 22, 22});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1]["data"].get<std::string>().find("\"repeat\":62,\"valid\":1"), std::string::npos);
}

TEST_F(BandSettings, TimePickerChecksTheLongSitOrderAndTakesAnyDisplayWindow) {
    hub().curUser->longSitBeginTime = 0;
    hub().curUser->longSitEndTime = 0;  // never set: only 00:00 may start
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->timePicked(false, true, "09:00"));
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), kLongSitOrderText);
    dismissAlerts();
    EXPECT_TRUE(settings->timePicked(false, false, "18:00"));
    EXPECT_TRUE(settings->timePicked(false, true, "08:30"));
    EXPECT_EQ(hub().curUser->longSitBeginTime, 30600);
    settle();
    { auto scrolled = pf::ui::Driver().scrollTo("久坐开始"); ASSERT_TRUE(scrolled) << scrolled.error().message; }
    settle();
    EXPECT_EQ(viewShowing<pf::ui::Button>("久坐开始")->titleForState(pf::ui::ControlState::Normal), "08:30");
    // Each pick is its own request: the first is answered before the next goes, so the cloud's last one is known.
    settle();
    EXPECT_TRUE(settings->timePicked(false, true, "18:00")) << "a start equal to the end";
    EXPECT_TRUE(settings->timePicked(true, true, "22:00"));
    EXPECT_TRUE(settings->timePicked(true, false, "07:00"));
    settle();
    EXPECT_EQ(hub().curUser->displayEndTime, 25200);
    EXPECT_EQ(sentToCloud({1011, 25, 22}).back()["endHour"], 7);
    EXPECT_EQ(sentToCloud({1011, 21, 22}).back()["startHour1"], 18);

    // The picker itself: opened on the shown time, closed once the screen accepts.
    auto picker = routes().make<SettingsClockViewController>(
        {.current = "08:30", .isStartTime = true, .isDisplaySetting = false, .picked = [](const std::string& t) {
             return t == "08:30";
         }});
    nav_->pushViewController(picker, false);
    settle();
    EXPECT_EQ(picker->pickedTime(), "08:30");
    picker->finishSelectDateAndTime();
    loop_->advance(1);
    settle();
    EXPECT_NE(nav_->topViewController(), picker);
}

// Fault mended: the switches showed the band profile's setting whenever the rows were made again, not the screen's
// choice, so without a band user to save to (set aside while the page showed) a switch turned on went off again
// when the handset turned. A choice made on the page stays through a turn and back, as the page holds it.
TEST_F(BandSettings, SwitchesTurnedOnStayOnThroughATurnWithoutABandUser) {
    auto settings = open<SettingsViewController>();
    ASSERT_TRUE(settings);
    hub().curUser = nullptr;
    pf::ui::Driver driver;
    for (const char* name : {"勿扰模式开关", "久坐提醒开关"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(driver.scrollTo(name));
        ASSERT_FALSE(shown<pf::ui::Switch>(name)->isOn());
        ASSERT_TRUE(tap(name));
        settle();
        turn(pf::ui::DeviceOrientation::LandscapeLeft);
        turn(pf::ui::DeviceOrientation::Portrait);
        ASSERT_TRUE(driver.scrollTo(name));
        EXPECT_TRUE(shown<pf::ui::Switch>(name)->isOn());
    }
}

// The time picker's 完成 stays on the screen when the handset turns, under a lower wheel, between its margins; turned
// back, the wheel is 216 high again (完成 lay below the turned screen).
TEST_F(BandSettings, TurnedTheTimePickersDoneButtonStaysOnTheScreen) {
    std::string picked;
    auto picker = routes().make<SettingsClockViewController>(
        {.current = "08:30", .isStartTime = true, .isDisplaySetting = false, .picked = [&picked](const std::string& t) {
             picked = t;
             return true;
         }});
    nav_->pushViewController(picker, false);
    settle();
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        const pf::ui::Size screen = turn(orientation);
        SCOPED_TRACE(screen.width);
        auto done = viewShowing<pf::ui::Button>("完成");
        auto wheel = shownView<pf::ui::PickerView>();
        ASSERT_TRUE(done && wheel);
        EXPECT_EQ(done->frameInWindow(), (pf::ui::Rect{20, wheel->frameInWindow().maxY() + 14, screen.width - 40, 44}));
        EXPECT_LE(done->frameInWindow().maxY(), screen.height);
        if (orientation == pf::ui::DeviceOrientation::Portrait) {
            EXPECT_EQ(wheel->frame().height(), 216);
        }
    }
    turn(pf::ui::DeviceOrientation::LandscapeLeft);
    { auto tapped = tap("完成"); ASSERT_TRUE(tapped) << tapped.error().message; }
    EXPECT_EQ(picked, "08:30");
}

class Ranking : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        me_ = signInToCloud();
        hub().curUser->nickName = "小明";
        // 45 other users with steps today, most first: 4500, 4400, ...
        for (int i = 0; i < 45; ++i) {
            const long long other = bandServer().addUser("other" + std::to_string(i));
            bandServer().addRecords(other, {Json{{"start_time", "2016-05-10 01:00:00"}, {"duration", 600},
                                                 {"state", 1}, {"step", 4500 - 100 * i}, {"distance", 10}}});
        }
        bandServer().addRecords(me_, {Json{{"start_time", "2016-05-10 02:00:00"}, {"duration", 600}, {"state", 1},
                                           {"step", 1000}, {"distance", 10}}});
    }
    long long me_ = -1;
};

TEST_F(Ranking, PagesAppendInOrderAndTheHeaderShowsTheOwnRank) {
    auto ranking = open<ChartsViewController>();
    ASSERT_TRUE(ranking);
    settle();
    EXPECT_EQ(ranking->rows().size(), 20u);
    // The header: the day, the own rank, steps and name.
    for (const char* text : {"2016-05-10", "36", "1000", "小明"}) EXPECT_TRUE(viewShowing<pf::ui::Label>(text)) << text;
    EXPECT_DOUBLE_EQ(ranking->progressOf(BandRankRow{.distance = "2250"}), 0.5);  // the scale: the most, 4500
    ranking->loadMore();
    settle();
    ranking->loadMore();
    settle();
    ranking->loadMore();
    settle();
    const auto pages = sentToCloud({1010, 11, 29});
    ASSERT_EQ(pages.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pages[static_cast<std::size_t>(i)]["page"], i + 1);
    EXPECT_EQ(ranking->rows().size(), 46u);
    EXPECT_EQ(ranking->rows()[20].rank, "21");
    EXPECT_DOUBLE_EQ(ranking->progressOf(ranking->rows()[0]), 1.0);
    EXPECT_DOUBLE_EQ(ranking->progressOf(ranking->rows()[10]), 3500.0 / 4500);
    EXPECT_FALSE(ranking->tableView()->refreshHeader()->isRefreshing());
}

TEST_F(Ranking, PraiseRaisesTheCountOnceAndAPraisedRowSendsNothing) {
    auto ranking = open<ChartsViewController>();
    ASSERT_TRUE(ranking);
    settle();
    ranking->praise(0);
    settle();
    const auto praises = sentToCloud({1015, 3, 9});
    ASSERT_EQ(praises.size(), 1u);
    EXPECT_EQ(praises[0]["praise_user_id"], me_);
    EXPECT_EQ(praises[0]["user_time"], "2016-05-10");
    EXPECT_EQ(praises[0]["type"], "0");
    EXPECT_EQ(ranking->rows()[0].yizan, "1");
    EXPECT_EQ(ranking->rows()[0].zan, "1");
    ranking->praise(0);
    settle();
    EXPECT_EQ(sentToCloud({1015, 3, 9}).size(), 1u);

    // A praise the cloud refuses says so (the envelope check's generic message) and changes nothing.
    bandServer().refuse({1015, 3, 9});
    ranking->praise(1);
    settle();
    loop_->advance(kGenericErrorDelay);
    EXPECT_EQ(alertText(), kGenericErrorText);
    EXPECT_EQ(ranking->rows()[1].yizan, "0");
    EXPECT_EQ(ranking->rows()[1].zan, "0");
}

// Mended fault: at 44 points the praised row's 已赞 showed as "···". A tap on a row's button praises; both titles,
// measured in the button's font as the screen draws them, fit beside the picture, clear of the count.
TEST_F(Ranking, ThePraiseButtonShowsItsWholeTitleBesideItsPicture) {
    // The package's pictures of the button: 24 points (48 pixels at scale 2).
    for (const char* name : {"good", "praise_Band"}) {
        auto bitmap = pf::gfx::Bitmap::make(48, 48);
        ASSERT_TRUE(bitmap);
        pf::ui::provideNamedImage(name, pf::gfx::Image(*bitmap).withScale(2));
    }
    auto ranking = open<ChartsViewController>();
    ASSERT_TRUE(ranking);
    settle();
    auto buttonOf = [&](long row) {
        auto cell = std::dynamic_pointer_cast<ChartsCell>(ranking->tableView()->cellForRow({0, row}));
        return cell ? cell->btnPraise : nullptr;
    };
    ASSERT_TRUE(buttonOf(0));
    EXPECT_EQ(buttonOf(0)->currentTitle(), kPraiseTitle);
    { auto tapped = pf::ui::Driver().tapView(buttonOf(0)); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    ASSERT_EQ(sentToCloud({1015, 3, 9}).size(), 1u);
    for (const long row : {0L, 1L}) {
        auto button = buttonOf(row);
        auto cell = std::dynamic_pointer_cast<ChartsCell>(ranking->tableView()->cellForRow({0, row}));
        ASSERT_TRUE(button && cell);
        EXPECT_EQ(button->currentTitle(), row == 0 ? kPraisedTitle : kPraiseTitle);
        // As the platform draws a button: its picture's pixels, then the title in the room left beside it.
        const auto font = button->font();
        const double title = std::ceil(pf::gfx::measureText(button->currentTitle(), font.size, font.bold).width);
        const pf::gfx::Image* picture = pf::ui::imagePixels(button->currentImage());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size().width, 24);
        EXPECT_LE(picture->size().width + title, button->bounds().width()) << row;
        EXPECT_GE(button->bounds().width(), kPraiseButtonMinWidth);
        EXPECT_LE(cell->lblPraisePeopleInCell->frame().maxX(), button->frame().x()) << row;
        EXPECT_LE(button->frame().maxX(), cell->contentView()->bounds().width()) << row;
    }
}

// The mended fault: a failed own-rank request used to leave the refresh indicators running for ever.
TEST_F(Ranking, FailedOwnRankStillEndsTheRefreshAndShowsTheRows) {
    bandServer().on({1010, 11, 27}, [](const sandbox::BandReceived&) { return sandbox::BandReply{500}; });
    auto ranking = open<ChartsViewController>();
    ASSERT_TRUE(ranking);
    settle();
    EXPECT_EQ(ranking->rows().size(), 20u);
    EXPECT_FALSE(ranking->tableView()->refreshHeader()->isRefreshing());
    EXPECT_EQ(ranking->tableView()->numberOfRows(0), 20);
}

TEST_F(Ranking, DaysMoveBackButNotPastTodayAndTheScaleOnlyGrows) {
    auto ranking = open<ChartsViewController>();
    ASSERT_TRUE(ranking);
    settle();
    // A row's steps are a bare figure.
    EXPECT_TRUE(viewShowing<pf::ui::Label>("4500"));
    // Swipes on the table move the day: to the left the day after, to the right the day before.
    const std::size_t pagesBefore = sentToCloud({1010, 11, 29}).size();
    { auto swiped = swipe("4500", pf::ui::SwipeLeft); ASSERT_TRUE(swiped) << swiped.error().message; }
    settle();
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"期待明天的到来"});
    EXPECT_EQ(sentToCloud({1010, 11, 29}).size(), pagesBefore);
    { auto swiped = swipe("4500", pf::ui::SwipeRight); ASSERT_TRUE(swiped) << swiped.error().message; }
    settle();
    EXPECT_TRUE(viewShowing<pf::ui::Label>("2016-05-09"));
    EXPECT_EQ(sentToCloud({1010, 11, 29}).back()["date_str"], "2016-05-09");
    EXPECT_EQ(sentToCloud({1010, 11, 29}).back()["page"], 1);
    EXPECT_DOUBLE_EQ(ranking->progressOf(BandRankRow{.distance = "2250"}), 0.5);  // the scale kept 4500
}

}  // namespace
}  // namespace Townpass::band
