// The band main page: the store set-up when it loads and each time it is shown; the day's figures and rings (the
// goal or the night of 0 gives a share of 0, not a division by zero); the switch and the swipes; stepping through
// the days; the synchronisation's states and texts, the battery and the firmware check once per page; the unbound
// page with its banner, bind and buy; and the module's root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Classes/Common/BluetoothMonitor.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Stores.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SportData.h"
#include "app/band/link/BandCommandLog.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/screens/BandFigures.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/BodySettingsViewController.h"
#include "app/band/screens/CalendarViewController.h"
#include "app/band/screens/DetailViewController.h"
#include "app/band/screens/PairingScreens.h"
#include "band_screens_fixture.h"
#include "platform/ble/ble.h"
#include "platform/ble/radio.h"
#include "platform/db/database.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "support/band_rig.h"
#include "support/test_environment.h"

namespace Townpass::band {
namespace {

// The store's tables, by name; none when there is no file.
std::vector<std::string> tables(const std::string& path) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(path)) return out;
    auto db = pf::db::Database::open(path, Townpass::databaseKey(pf::env()));
    if (!db) return out;
    auto rows = (*db)->query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    while (rows && rows->next()) out.push_back(rows->stringForColumn(0));
    return out;
}

TEST(BandMainPageStore, RunsTheStoreSetUpWhenItLoadsAndEachTimeItIsShown) {
    testing_support::TestEnvironment env;
    const std::vector<std::string> all = {"OriginalSportsData", "RechargeListTable", "SportDataSummaryTable",
                                          "kSportsDataTable", "kTempSportsDataTable"};
    const std::string path = pf::env().get<SmartBandDBHander>().databasePath();
    std::filesystem::remove(path);

    auto page = std::make_shared<SmartBandMainPageViewController>();
    auto stack = pf::ui::NavigationController::withRoot(page);
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
    env.loop().runUntilIdle();
    EXPECT_EQ(tables(path), all);

    stack->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    env.loop().runUntilIdle();
    std::filesystem::remove(path);
    ASSERT_EQ(tables(path), std::vector<std::string>{});
    stack->popViewController(false);
    env.loop().runUntilIdle();
    EXPECT_EQ(tables(path), all);
}

// The module opens on a tab's stack, whose bar shows its title and back item; its own stack shows no second, empty
// bar under it (the mended fault: the main page began 44 points below the tab's bar, under an empty one).
TEST(BandRoot, ShowsOnlyTheTabsBarAboveTheMainPage) {
    testing_support::TestEnvironment env;
    auto tab = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(tab);
    window->makeKeyAndVisible();
    auto root = RootViewController::make();
    tab->pushViewController(root, false);
    env.loop().runUntilIdle();

    auto inner = std::dynamic_pointer_cast<pf::ui::NavigationController>(root->contentViewController());
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->isNavigationBarHidden());
    EXPECT_FALSE(tab->isNavigationBarHidden());
    auto page = inner->topViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<SmartBandMainPageViewController>(page));
    EXPECT_EQ(page->view()->frameInWindow().y(), tab->navigationBar()->frameInWindow().maxY());
}

// Leaving the module by the stack's back button: the module flag is cleared (so the shell shows its loading
// indicator again and a sync is refused), the band command log is saved, the module leaves the stack and the first
// tab (首页) is selected, from whichever tab the module was opened. Before, nothing of it ran on that road; then the
// tab it was opened from stayed selected.
TEST(BandRoot, LeavingByBackClearsTheModuleFlagAndSavesTheCommandLog) {
    testing_support::TestEnvironment env;
    auto home = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
    auto other = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
    auto tabs = std::make_shared<pf::ui::TabBarController>();
    tabs->setViewControllers({home, other});
    tabs->setSelectedIndex(1);
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    auto root = RootViewController::make();
    other->pushViewController(root, false);
    sharedState().isInSmartBandModle = true;
    env.loop().runUntilIdle();

    auto& log = pf::env().get<BandCommandLog>();
    const std::string file = pf::AppPaths::current().inDocuments("CommandRecord-today");
    log.setFile(file);
    log.append(pf::Dict{{"cmd send", "2016-05-10 12:00:00  03"}});
    ASSERT_TRUE(other->backButtonPressed());
    env.loop().advance(1);
    EXPECT_FALSE(sharedState().isInSmartBandModle);
    const pf::Array saved = BandCommandLog::read(file);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].asDict().find("cmd send")->stringOr(), "2016-05-10 12:00:00  03");
    EXPECT_EQ(tabs->selectedIndex(), 0) << "the first tab, not the one it was opened from";
    EXPECT_EQ(other->viewControllers().size(), 1u);
}

// The module on the fixture's stack, signed in to the band cloud, a band bound, today 2016-05-10 at GMT+8.
class BandMainPage : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GT(signInToCloud(), 0);
        // Bound, under a nickname of its own, in the cloud too (the page signs in again when it loads).
        user().lastSyncDevice = kDevice;
        user().nickName = "张三";
        user().userWeight = 60;
        user().playCalory = 10000;
        uploadProfile();
        store().setUp();
    }
    // Unbound in the cloud and on the handset.
    void unbind() {
        user().lastSyncDevice = "";
        uploadProfile();
    }
    static constexpr const char* kDevice = "A1:B2:C3:D4:E5:F6";
    SmartBandUser& user() { return *hub().curUser; }

    // Walking and running on a local day (start hours local, GMT+8).
    void activity(const std::string& day, std::int64_t walk, std::int64_t run) {
        const std::string previous = pf::formatDate(
            *pf::parseDate(day, "yyyy-MM-dd", pf::TimeZone::gmt()) - 86400, "yyyy-MM-dd", pf::TimeZone::gmt());
        // 09:00 and 10:00 local are 01:00 and 02:00 GMT.
        store().insertSportDataFromArray({cloudRecord(day + " 01:00:00", 600, 1, walk, walk * 7 / 10),
                                          cloudRecord(day + " 02:00:00", 300, 2, run, run)},
                                         true, false);
        (void)previous;
    }

    std::shared_ptr<RootViewController> openModule() {
        auto root = RootViewController::make();
        nav_->pushViewController(root, false);
        settle();
        return root;
    }
    // The bar's title label, the bar laid out as the next frame shows it.
    std::shared_ptr<pf::ui::Label> barTitle() {
        settle();
        nav_->navigationBar()->layoutIfNeeded();
        for (const auto& part : nav_->navigationBar()->subviews())
            if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(part); label && label->text() == "智能手表")
                return label;
        return nullptr;
    }
    // Where a label's text is drawn, in the window.
    static pf::ui::Rect textRect(pf::ui::Label& label) { return label.convertToWindow(pf::ui::drawnTextRect(label)); }
    static std::shared_ptr<pf::ui::TableView> tableOf(const std::shared_ptr<SmartBandMainPageViewController>& page) {
        return std::dynamic_pointer_cast<pf::ui::TableView>(page->view());
    }
    static std::shared_ptr<SmartBandMainPageViewController> pageOf(const std::shared_ptr<RootViewController>& root) {
        auto inner = std::dynamic_pointer_cast<pf::ui::NavigationController>(root->contentViewController());
        return inner ? std::dynamic_pointer_cast<SmartBandMainPageViewController>(inner->viewControllers().front()) : nullptr;
    }
};

TEST_F(BandMainPage, SportRingAndFiguresOfTheDay) {
    // 9000 walking and 3000 running against a goal of 10000: 1.2 of the goal, not clamped, in the ring and the water.
    activity("2016-05-10", 9000, 3000);
    ASSERT_TRUE(pageOf(openModule()));
    auto ring = shownView<OPieChart>();
    auto water = shownView<WaveProgressView>();
    ASSERT_TRUE(ring && water);
    EXPECT_FLOAT_EQ(ring->percentage, 1.2f);
    EXPECT_NEAR(water->percent, 1.2, 1e-6);
    EXPECT_TRUE(shows("12000步"));
    EXPECT_TRUE(shows("9300米"));
    char calories[32];
    std::snprintf(calories, sizeof calories, "%.1f千卡",
                  static_cast<double>(SmartBandDBHander::calcUserCaroli(900, 9300, 60)));
    EXPECT_TRUE(shows(calories));
    EXPECT_TRUE(shows("目标10000步"));
    loop_->advance(2.1);  // the number counts up to the share
    EXPECT_TRUE(shows("120.0%"));
    // The switch at ((W - 150) / 2, 60, 150, 40), the ring centred on the page, the water under it.
    auto switcher = shownView<pf::ui::SegmentedControl>();
    ASSERT_TRUE(switcher);
    EXPECT_EQ(switcher->frame(), (pf::ui::Rect{85, 60, 150, 40}));
    EXPECT_EQ(switcher->items(), (std::vector<std::string>{"运动", "睡眠"}));
    EXPECT_EQ(ring->center(), ring->superview()->bounds().center());
    EXPECT_EQ(ring->superview()->bounds().size, (pf::ui::Size{320, 568 - 64}));
    EXPECT_EQ(water->center(), ring->center());
    EXPECT_EQ(ring->frame().width(), 320.0 * 3 / 5);
}

// A goal of 0 (a profile the cloud has not set) and a night without sleep give a share of 0: the mended division
// by zero, which made the ring and the water undefined.
TEST_F(BandMainPage, AGoalOrANightOfZeroGivesAShareOfZero) {
    user().playCalory = 0;
    uploadProfile();
    activity("2016-05-10", 500, 0);
    ASSERT_TRUE(pageOf(openModule()));
    auto ring = shownView<OPieChart>();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->percentage, 0.0f);
    EXPECT_EQ(shownView<WaveProgressView>()->percent, 0.0);
    EXPECT_TRUE(shows("500步"));
    ASSERT_TRUE(tap("睡眠"));
    settle();
    loop_->advance(0.6);
    auto night = shownView<OPieChart>();
    ASSERT_TRUE(night && night->isSleeping);
    EXPECT_EQ(night->percentage, 0.0f);
    // The light and the deep sleep: both 0.0 hours.
    const std::string text = screenText();
    const auto first = text.find("0.0小时");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("0.0小时", first + 1), std::string::npos);
    EXPECT_EQ(SmartBandMainPageViewController::ringsFor("2016-05-10", 0).sport, 0.0f);
    EXPECT_EQ(percentOf(3, 0), 0.0f);
    EXPECT_EQ(percentOf(3, 4), 75.0f);
}

// The sleep ring shows the deep sleep's share of the night and the night's hours; its labels the light and deep
// hours ("%.1f小时"), as the band store's sleep window gives them.
TEST_F(BandMainPage, SleepRingIsTheDeepShareOfTheNight) {
    EXPECT_FLOAT_EQ(percentOf(4.5f, 1.5f + 4.5f) / 100, 0.75f);
    store().insertSportDataFromArray({cloudRecord("2016-05-09 14:00:00", 5400, 4, 0),
                                      cloudRecord("2016-05-09 15:30:00", 16200, 5, 0)},
                                     true, false);
    ASSERT_TRUE(pageOf(openModule()));
    ASSERT_EQ(shownViews<OPieChart>().size(), 1u);  // the sport ring: the sleep ring is made when first shown
    EXPECT_FALSE(shownView<OPieChart>()->isSleeping);
    ASSERT_TRUE(tap("睡眠"));
    settle();
    loop_->advance(0.6);
    auto ring = shownView<OPieChart>();
    ASSERT_TRUE(ring && ring->isSleeping);
    const NightSleep night = nightSleep("2016-05-10");
    char light[32], deep[32], total[32];
    std::snprintf(light, sizeof light, "%.1f小时", static_cast<double>(night.light));
    std::snprintf(deep, sizeof deep, "%.1f小时", static_cast<double>(night.deep));
    std::snprintf(total, sizeof total, "%.1f小时", static_cast<double>(night.total()));
    EXPECT_FLOAT_EQ(ring->percentage, percentOf(night.deep, night.total()) / 100);
    EXPECT_EQ(ring->frontPie->sleepText(), total);
    EXPECT_TRUE(shows(light));
    EXPECT_TRUE(shows(deep));
    // Shown again: the same ring, its hours text set in place with its unit.
    ASSERT_TRUE(tap("运动"));
    ASSERT_TRUE(tap("睡眠"));
    settle();
    loop_->advance(0.6);
    EXPECT_EQ(shownView<OPieChart>(), ring);
    EXPECT_EQ(ring->frontPie->sleepText(), total);
}

TEST_F(BandMainPage, SwitchAndSwipesChangeTheView) {
    ASSERT_TRUE(pageOf(openModule()));
    auto switcher = shownView<pf::ui::SegmentedControl>();
    ASSERT_TRUE(switcher);
    auto swipe = [&](pf::ui::SwipeDirection direction) {
        (void)BandMainPage::swipe(shows("步数") ? "步数" : "浅睡", direction);
        loop_->advance(0.6);
        settle();
    };
    // Right: the sleep view, its slider purple.
    swipe(pf::ui::SwipeRight);
    EXPECT_EQ(switcher->selectedSegmentIndex(), 1);
    EXPECT_FALSE(shows("步数"));
    EXPECT_TRUE(shows("深睡"));
    EXPECT_EQ(switcher->tintColor(), pf::ui::Color::rgb(135 / 255.0, 126 / 255.0, 227 / 255.0));
    // Up: nothing; left: sport again, green.
    swipe(pf::ui::SwipeUp);
    EXPECT_EQ(switcher->selectedSegmentIndex(), 1);
    EXPECT_TRUE(shows("深睡"));
    swipe(pf::ui::SwipeLeft);
    EXPECT_EQ(switcher->selectedSegmentIndex(), 0);
    EXPECT_TRUE(shows("步数"));
    EXPECT_FALSE(shows("深睡"));
    EXPECT_EQ(switcher->tintColor(), pf::ui::Color::rgb(54 / 255.0, 193 / 255.0, 143 / 255.0));
}

TEST_F(BandMainPage, StepsThroughTheDaysButNotPastToday) {
    ASSERT_TRUE(pageOf(openModule()));
    auto shownDay = [&] {
        auto date = viewShowing<pf::ui::Label>("2016-05-10");
        for (const char* day : {"2016-05-09", "2016-03-31"})
            if (!date) date = viewShowing<pf::ui::Label>(day);
        return date ? date->text() : std::string();
    };
    EXPECT_EQ(shownDay(), "2016-05-10");
    ASSERT_TRUE(tap("后一天"));
    settle();
    EXPECT_EQ(shownDay(), "2016-05-10");
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"期待明天的到来"});
    ASSERT_TRUE(tap("前一天"));
    settle();
    EXPECT_EQ(shownDay(), "2016-05-09");
    // The sleep view shows the same day.
    ASSERT_TRUE(tap("睡眠"));
    settle();
    loop_->advance(0.6);
    EXPECT_TRUE(viewShowing<pf::ui::Label>("2016-05-09"));
    EXPECT_FALSE(shows("步数"));
    ASSERT_TRUE(tap("后一天"));
    settle();
    EXPECT_EQ(shownDay(), "2016-05-10");
    ASSERT_TRUE(tap("运动"));
    settle();
    loop_->advance(0.6);
    // No lower limit: back across months (each step rebuilds the page: 40 keep the test quick under
    // the sanitizers).
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(tap("前一天"));
    settle();
    EXPECT_EQ(shownDay(), "2016-03-31");
}

TEST_F(BandMainPage, TheRingOpensTheDayDetailAndTheDateThePicker) {
    ASSERT_TRUE(pageOf(openModule()));
    ASSERT_TRUE(tap("前一天"));
    settle();
    { auto tapped = tap("日明细数据"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<DetailViewController>(nav_->topViewController()));
    EXPECT_TRUE(viewShowing<pf::ui::Button>("2016-05-09"));  // the detail of the day shown
    nav_->popViewController(false);
    settle();
    { auto tapped = tap("运动日期"); ASSERT_TRUE(tapped) << tapped.error().message; }
    ASSERT_TRUE(std::dynamic_pointer_cast<CalendarViewController>(nav_->topViewController()));
    { auto tapped = tap("2016-05-01"); ASSERT_TRUE(tapped) << tapped.error().message; }
    loop_->advance(0.5);
    settle();
    ASSERT_FALSE(std::dynamic_pointer_cast<CalendarViewController>(nav_->topViewController()));
    EXPECT_TRUE(viewShowing<pf::ui::Label>("2016-05-01"));
    // The ring opens the day picked.
    { auto tapped = tap("日明细数据"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<DetailViewController>(nav_->topViewController()));
    EXPECT_TRUE(viewShowing<pf::ui::Button>("2016-05-01"));
}

// Appearing with Bluetooth on and a band bound starts a synchronisation (the pull's header refreshing); the hub's
// progress texts replace the header's; its end shows the battery and "同步于" with the stored time.
TEST_F(BandMainPage, SynchronisesOnAppearingAndShowsItsProgressAndEnd) {
    sharedState().isBluetoothOK = true;
    TownpassPlartform::saveSetting(kLastSyncTimeKey, "2016.05.03 08:15");
    auto root = openModule();
    auto page = pageOf(root);
    ASSERT_TRUE(page);
    auto header = tableOf(page)->refreshHeader();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_EQ(header->titleForState(pf::ui::RefreshState::Refreshing), "正在刷新数据...");
    EXPECT_TRUE(pf::ui::Application::shared().isIdleTimerDisabled());
    pf::NotificationCenter::defaultCenter().post(kChangeSyncMSGNotification, nullptr,
                                                 {{kSyncMessageKey, "正在连接手表..."}});
    EXPECT_EQ(header->titleForState(pf::ui::RefreshState::Refreshing), "正在连接手表...");

    pf::NotificationCenter::defaultCenter().post(kRefreshMainPageNotification, nullptr, {{"BindSuccess", "YES"}});
    settle();
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_FALSE(pf::ui::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(viewShowing<pf::ui::Label>("同步于 2016.05.03 08:15"));  // in the bar
    auto battery = viewShowing<pf::ui::Label>("电量");
    ASSERT_TRUE(battery);
    // At the bar's width less 80, clear of the title (it sat at less 115, crowding it) and of the menu's picture.
    EXPECT_EQ(battery->superview()->frame(), (pf::ui::Rect{240, 0, 35, 44}));
    EXPECT_EQ(battery->superview()->superview(), nav_->navigationBar());
    // 电量 stands under the battery's pie, not on its rim.
    for (const auto& part : battery->superview()->subviews())
        if (part != battery) {
            EXPECT_LE(part->frame().maxY(), battery->frame().y());
        }
    EXPECT_EQ(root->title(), "智能手表");
    EXPECT_TRUE(root->panGestureEnabled);
    loop_->advance(0.6);
    EXPECT_EQ(nav_->navigationBar()->style().titleVerticalPositionAdjustment[0], -8);
    // The title goes up by those 8 points, clear of the sync time under it (the bar kept it in the middle, where
    // the sync time's line crossed it).
    auto title = barTitle();
    auto synced = viewShowing<pf::ui::Label>("同步于 2016.05.03 08:15");
    ASSERT_TRUE(title && synced);
    EXPECT_LE(textRect(*title).maxY(), textRect(*synced).y() + 0.5);
    EXPECT_EQ(title->frame().midY(), 22 - 8);

    // Mended fault: each reply of a synchronisation hides the loading indicator, which stopped the module
    // container's title dots (never started there) and so put the title back onto the sync time.
    hideLoadingView();
    settle();
    nav_->navigationBar()->layoutIfNeeded();
    EXPECT_EQ(nav_->navigationBar()->style().titleVerticalPositionAdjustment[0], -8);
    EXPECT_EQ(title->frame().midY(), 22 - 8);
}

// The day detail's title stands at the bar's own height, as every other title does: its download of the day from the
// band cloud started the title's loading dots, which no band cloud reply stops, and the title stayed raised over
// them.
TEST_F(BandMainPage, TheDayDetailsTitleStandsAtTheBarsHeight) {
    sharedState().isBluetoothOK = true;
    TownpassPlartform::saveSetting(kLastSyncTimeKey, "2016.05.03 08:15");
    ASSERT_TRUE(pageOf(openModule()));
    pf::NotificationCenter::defaultCenter().post(kRefreshMainPageNotification, nullptr, {{"BindSuccess", "YES"}});
    settle();
    { auto tapped = tap("日明细数据"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    loop_->advance(1);
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<DetailViewController>(nav_->topViewController()));
    nav_->navigationBar()->layoutIfNeeded();
    std::shared_ptr<pf::ui::Label> title;
    for (const auto& part : nav_->navigationBar()->subviews())
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(part); label && label->text() == "日明细数据") title = label;
    ASSERT_TRUE(title);
    EXPECT_EQ(title->frame().midY(), 22);
}

// Mended fault: with Bluetooth off (no synchronisation, no battery), the title stayed in the bar's middle, on the
// 同步于 line under it; it goes up above the line as it does after a synchronisation.
TEST_F(BandMainPage, WithBluetoothOffTheTitleStandsAboveItsSyncLine) {
    sharedState().isBluetoothOK = false;
    TownpassPlartform::saveSetting(kLastSyncTimeKey, "2016.05.03 08:15");
    ASSERT_TRUE(pageOf(openModule()));
    loop_->advance(1);
    auto title = barTitle();
    auto synced = viewShowing<pf::ui::Label>("同步于 2016.05.03 08:15");
    ASSERT_TRUE(title && synced);
    EXPECT_LE(textRect(*title).maxY(), textRect(*synced).y() + 0.5);
}

// Turned, the day view follows the wide, low page: the ring in the left half, within the height the tab bar leaves
// (49 points), and the date, the switch and the figures in the right half; the battery mark keeps 80 points from the
// bar's right edge, clear of the title. Before, the day view stayed in the left 320 points, its ring over the
// figures, and the battery mark lay on the title. Turned back, the page is as it was.
TEST_F(BandMainPage, TurnedTheRingStandsBesideTheFiguresAndTheBatteryClearOfTheTitle) {
    sharedState().isBluetoothOK = true;
    TownpassPlartform::saveSetting(kLastSyncTimeKey, "2016.05.03 08:15");
    activity("2016-05-10", 9000, 3000);
    auto page = pageOf(openModule());
    ASSERT_TRUE(page);
    pf::NotificationCenter::defaultCenter().post(kRefreshMainPageNotification, nullptr, {{"BindSuccess", "YES"}});
    settle();
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    const double half = screen.width / 2;
    const double pageTop = nav_->navigationBar()->frameInWindow().maxY();
    const double above = page->view()->frameInWindow().maxY() - 49;  // where the tab bar begins
    ASSERT_GT(screen.width, screen.height);

    auto ring = shownView<OPieChart>();
    ASSERT_TRUE(ring);
    const pf::ui::Point centre = ring->frameInWindow().center();
    const double reach = ring->frontPie->ringRadius() + ring->frontPie->lineWidth / 2;  // the drawn ring's outer edge
    EXPECT_LE(centre.x + reach, half);
    EXPECT_GE(centre.y - reach, pageTop);
    EXPECT_LE(centre.y + reach, above);
    EXPECT_EQ(shownView<WaveProgressView>()->frameInWindow().center(), centre);
    EXPECT_EQ(viewShowing<pf::ui::Button>("日明细数据")->frameInWindow().center(), centre);
    for (const char* part : {"2016-05-10", "前一天", "后一天", "运动", "步数", "12000步", "距离", "9300米", "热量"}) {
        auto shown = viewShowing<pf::ui::View>(part);
        ASSERT_TRUE(shown) << part;
        const pf::ui::Rect at = shown->frameInWindow();
        EXPECT_GE(at.x(), half) << part;
        EXPECT_LE(at.maxX(), screen.width) << part;
        EXPECT_LE(at.maxY(), above) << part;
    }
    auto battery = viewShowing<pf::ui::Label>("电量");
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->superview()->frame(), (pf::ui::Rect{screen.width - 80, 0, 35, 44}));
    auto synced = viewShowing<pf::ui::Label>("同步于 2016.05.03 08:15");
    ASSERT_TRUE(synced);
    EXPECT_DOUBLE_EQ(synced->frame().midX(), half);

    turn(pf::ui::DeviceOrientation::Portrait);
    ring = shownView<OPieChart>();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->frame().width(), 320.0 * 3 / 5);
    EXPECT_EQ(ring->center(), ring->superview()->bounds().center());
    EXPECT_EQ(shownView<pf::ui::SegmentedControl>()->frame(), (pf::ui::Rect{85, 60, 150, 40}));
    EXPECT_EQ(battery->superview()->frame(), (pf::ui::Rect{240, 0, 35, 44}));
}

// The application heard the handset's radio only when the simulator switched it: after a restart it knew nothing of
// it (the wallet could not reach the watch, the pairing said Bluetooth was off). The page's load makes the delegate's
// Bluetooth state monitor, whose manager reports the radio's state at once and every change after, as a handset's.
TEST_F(BandMainPage, ItsLoadMakesTheBluetoothStateMonitorThatHearsTheRadio) {
    struct Heard : pf::ble::CentralDelegate {
        std::vector<pf::ble::ManagerState> states;
        void didUpdateState(pf::ble::CentralManager& manager) override { states.push_back(manager.state()); }
    };
    auto heard = std::make_shared<Heard>();
    bluetoothMonitor().delegate = heard;
    pf::ble::Radio::shared().setPoweredOn(false);
    ASSERT_TRUE(pageOf(openModule()));
    settle();
    ASSERT_TRUE(bluetoothMonitor().manager);
    pf::ble::Radio::shared().setPoweredOn(true);
    EXPECT_EQ(heard->states, (std::vector{pf::ble::ManagerState::PoweredOff, pf::ble::ManagerState::PoweredOn}));
}

// A pull with Bluetooth off ends 0.1 s later with the alert; without a bound band it ends without one.
TEST_F(BandMainPage, APullWithoutBluetoothOrBandEndsAtOnce) {
    sharedState().isBluetoothOK = false;
    auto page = pageOf(openModule());
    ASSERT_TRUE(page);
    auto header = tableOf(page)->refreshHeader();
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->isRefreshing());  // no synchronisation on appearing
    EXPECT_FALSE(viewShowing<pf::ui::Label>("电量"));  // nor a battery
    header->simulatePull();
    EXPECT_TRUE(header->isRefreshing());
    loop_->advance(0.1);
    settle();
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(alertText(), "请检查蓝牙连接");
    EXPECT_FALSE(hub().isSyncing);
    dismissAlerts();

    sharedState().isBluetoothOK = true;
    unbind();
    header->simulatePull();
    loop_->advance(0.1);
    settle();
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(alertCount(), 0u);
}

// The firmware is checked once per page instance, 4 s after a synchronisation ends; a stored forced update is
// downloaded instead of asking the cloud.
TEST_F(BandMainPage, ChecksTheFirmwareOncePerPageAfterASynchronisation) {
    auto page = pageOf(openModule());
    ASSERT_TRUE(page);
    TownpassPlartform::saveSetting(kSmartBandFirmwareForceUpdateUrlKey, "https://127.0.0.1:9/band_fw_0106.bin");
    pf::NotificationCenter::defaultCenter().post(kRefreshMainPageNotification, nullptr, {{"BindSuccess", "NO"}});
    settle();
    loop_->advance(3.9);
    settle();
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
    loop_->advance(0.2);
    settle();
    // The forced image's download, not the cloud's check.
    EXPECT_EQ(pf::ui::ProgressHUD::shared()->status(), "正在下载固件...");
    // A second end: no second check.
    pf::ui::ProgressHUD::shared()->dismiss();
    pf::NotificationCenter::defaultCenter().post(kRefreshMainPageNotification, nullptr, {{"BindSuccess", "NO"}});
    settle();
    loop_->advance(4.1);
    settle();
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
}

// Unbound: the unbound page covers the page, the bar is transparent, there is no switch, pan or menu button, only
// an invisible bind item; the banner's picture decides the title, the bind button and the kind to pair.
// Turned, the unbound page sets its banner in the left half and the date and its two buttons in the right half,
// all above the tab bar; the banner still turns to its second page (its buttons lay below the turned screen and the
// page kept the left 320 points). Turned back, the page is as it was, on the banner's page shown.
TEST_F(BandMainPage, TurnedTheUnboundPageSetsItsBannerBesideItsButtons) {
    unbind();
    auto page = pageOf(openModule());
    ASSERT_TRUE(page);
    const pf::ui::Rect uprightBind = viewShowing<pf::ui::Button>("绑定手表")->frameInWindow();
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    const double half = screen.width / 2, above = page->view()->frameInWindow().maxY() - 49;
    for (const char* part : {"绑定手表", "购买手表"}) {
        auto button = viewShowing<pf::ui::Button>(part);
        ASSERT_TRUE(button) << part;
        EXPECT_EQ(button->frameInWindow().x(), half + 30) << part;
        EXPECT_EQ(button->frameInWindow().maxX(), screen.width - 30) << part;
        EXPECT_LE(button->frameInWindow().maxY(), above) << part;
    }
    auto picture = viewShowing<pf::ui::View>("智能手表图片");
    ASSERT_TRUE(picture);
    EXPECT_LE(picture->frameInWindow().maxX(), half);
    EXPECT_LE(picture->superview()->frameInWindow().maxY(), above);
    { auto swiped = swipe("智能手表图片", pf::ui::SwipeLeft); ASSERT_TRUE(swiped) << swiped.error().message; }
    EXPECT_TRUE(shows("绑定手环"));
    turn(pf::ui::DeviceOrientation::Portrait);
    EXPECT_TRUE(viewShowing<pf::ui::View>("智能手环图片"));
    auto bind = viewShowing<pf::ui::Button>("绑定手环");
    ASSERT_TRUE(bind);
    EXPECT_EQ(bind->frameInWindow(), uprightBind);
}

TEST_F(BandMainPage, UnboundPageFollowsItsBannerAndBindsOrBuys) {
    unbind();
    auto root = openModule();
    auto page = pageOf(root);
    ASSERT_TRUE(page);
    EXPECT_TRUE(shows("购买手表"));
    EXPECT_FALSE(shownView<pf::ui::SegmentedControl>());
    EXPECT_FALSE(root->panGestureEnabled);
    EXPECT_FALSE(shows("步数"));
    EXPECT_FALSE(viewShowing<pf::ui::Label>("同步于"));
    // Without the switch, a swipe shows no sleep view.
    (void)swipe("购买手表", pf::ui::SwipeRight);
    loop_->advance(0.6);
    EXPECT_FALSE(shows("深睡"));
    ASSERT_EQ(root->navigationItem().rightBarButtonItems().size(), 1u);
    EXPECT_EQ(root->navigationItem().rightBarButtonItems()[0]->title, "        ");
    EXPECT_EQ(root->title(), "智能手表");
    EXPECT_TRUE(shows("绑定手表"));
    EXPECT_EQ(TownpassPlartform::setting(kIsBandKey), "0");
    { auto swiped = swipe("智能手表图片", pf::ui::SwipeLeft); ASSERT_TRUE(swiped) << swiped.error().message; }
    EXPECT_EQ(root->title(), "智能手环");
    EXPECT_TRUE(shows("绑定手环"));
    EXPECT_EQ(TownpassPlartform::setting(kIsBandKey), "1");
    { auto swiped = swipe("智能手环图片", pf::ui::SwipeRight); ASSERT_TRUE(swiped) << swiped.error().message; }
    EXPECT_EQ(root->title(), "智能手表");
    EXPECT_EQ(TownpassPlartform::setting(kIsBandKey), "0");
    loop_->advance(0.1);
    auto bind = viewShowing<pf::ui::Button>("绑定手表");
    ASSERT_TRUE(bind);
    EXPECT_EQ(bind->layer().cornerRadius, 8);

    // The invisible item binds as the button does: the binding tips, the unbound page gone.
    { auto tapped = tap("        "); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<BindTipsViewController>(nav_->topViewController()));
    nav_->popViewController(false);
    settle();
    // Back: one unbound page again, made afresh (the one left for binding is gone, not stacked under it).
    EXPECT_EQ(pf::ui::Driver().tappable("购买手表").size(), 1u);
}

// The default nickname goes to the body data page before binding when the account has a true name; without one
// the alert shows and the module is left.
TEST_F(BandMainPage, TheDefaultNicknameGoesToTheBodyDataPageFirst) {
    user().nickName = "quarn_user";
    unbind();
    TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), "张三");
    auto page = pageOf(openModule());
    ASSERT_TRUE(page);
    dismissAlerts();
    // The sign-in's notification may already have opened it; the bind button opens it again.
    while (nav_->viewControllers().size() > 2) nav_->popViewController(false);
    settle();
    page->bindPressed();
    loop_->advance(1);
    settle();
    auto body = std::dynamic_pointer_cast<BodySettingsViewController>(nav_->topViewController());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title(), "身体信息设置");  // the title of the page opened before binding

    nav_->popViewController(false);
    settle();
    TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), "");
    page->bindPressed();
    settle();
    EXPECT_EQ(alertText(), "您尚未设置昵称，将影响手表的绑定，请前往个人中心设置昵称");
    loop_->advance(1);
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

// Back from a page of the module and 菜单 → 主页 within the moment the back takes (the pop's transition still
// running): the new main page shows its day, its ring and figures. It once showed only the date and its captions:
// it was never told it appeared.
TEST_F(BandMainPage, TheMainPageChosenFromTheMenuWhileABackRunsShowsItsDay) {
    activity("2016-05-10", 9000, 3000);
    auto root = openModule();
    ASSERT_TRUE(pageOf(root));
    ASSERT_TRUE(tap("日明细数据"));
    loop_->advance(1);
    ASSERT_TRUE(std::dynamic_pointer_cast<DetailViewController>(nav_->topViewController()));
    ASSERT_TRUE(pf::ui::Driver().back());
    loop_->runUntilIdle();
    ASSERT_TRUE(tap("菜单"));
    ASSERT_TRUE(tap("主页"));
    settle();
    loop_->advance(1);
    settle();
    auto page = pageOf(root);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isAppeared());
    EXPECT_TRUE(shownView<OPieChart>());
    EXPECT_TRUE(shows("12000步")) << screenText();
}

// Back from the date picker and the day detail at once, each moment of it: the battery and the sync line are the
// main page's, in the bar only while the page is on top (they once stayed in the day detail's bar, and turned the
// battery covered the 日 of 日明细数据).
TEST_F(BandMainPage, BackFromThePickerAndTheDayDetailAtOnceLeavesTheBatteryToThePage) {
    sharedState().isBluetoothOK = true;
    // The band in reach: the page synchronises each time it shows (an unreachable band's failure alert would cover it).
    user().lastSyncDevice = band().band->macIP();
    uploadProfile();
    TownpassPlartform::saveSetting(kLastSyncTimeKey, "2016.05.03 08:15");
    auto page = pageOf(openModule());
    ASSERT_TRUE(page);
    pf::NotificationCenter::defaultCenter().post(kRefreshMainPageNotification, nullptr, {{"BindSuccess", "YES"}});
    settle();
    loop_->advance(1);
    ASSERT_TRUE(viewShowing<pf::ui::Label>("电量"));
    for (double pause : {0.0, 0.1, 0.2, 0.3, 0.34, 0.35, 0.4, 0.6}) {
        SCOPED_TRACE(pause);
        ASSERT_TRUE(tap("日明细数据"));
        loop_->advance(1);
        ASSERT_TRUE(tap("选择日期"));
        loop_->advance(1);
        ASSERT_TRUE(pf::ui::Driver().back());
        loop_->runUntilIdle();
        ASSERT_TRUE(pf::ui::Driver().back());
        loop_->runUntilIdle();
        loop_->advance(pause);
        ASSERT_TRUE(tap("日明细数据"));
        settle();
        for (double step : {0.0, 0.1, 0.35, 0.5, 1.0}) {
            loop_->advance(step);
            ASSERT_TRUE(std::dynamic_pointer_cast<DetailViewController>(nav_->topViewController()));
            EXPECT_FALSE(viewShowing<pf::ui::Label>("电量")) << step;
            EXPECT_FALSE(viewShowing<pf::ui::Label>("同步于 2016.05.03 08:15")) << step;
        }
        ASSERT_TRUE(pf::ui::Driver().back());
        loop_->advance(1);
        ASSERT_TRUE(viewShowing<pf::ui::Label>("电量"));
    }
}

// The main page's pages pushed and popped in every order within the moment a transition takes (each step 0.1 s
// after the last, the push after the back also 0.3 s, or once the last has ended), then a pull on the main page in front: it synchronises the
// band and its header ends. Mended fault: a page pushed while a back ran (the main page's pull begun as it appeared,
// its listening dropped as it went) kept the header at 正在刷新数据... for good, and a pull did nothing.
TEST_F(BandMainPage, AfterPushesAndPopsInAnyOrderWithinATransitionAPullSynchronises) {
    sharedState().isBluetoothOK = true;
    auto& rig = band();
    user().lastSyncDevice = rig.band->macIP();
    uploadProfile();
    auto page = pageOf(openModule());
    ASSERT_TRUE(page);
    auto header = tableOf(page)->refreshHeader();
    ASSERT_TRUE(header);
    // Until the header has ended, at most two minutes: whether it did.
    const auto ends = [&] {
        for (int i = 0; i < 240 && header->isRefreshing(); ++i) run(0.5);
        return !header->isRefreshing();
    };
    ASSERT_TRUE(ends());
    for (const char* opens : {"日明细数据", "运动日期"}) {
        for (double first : {0.1, 1.0})
            for (double second : {0.1, 0.3, 1.0})
                for (double third : {0.1, 1.0}) {
                    SCOPED_TRACE(std::string(opens) + " then back, again and back, after " + std::to_string(first) +
                                 ", " + std::to_string(second) + ", " + std::to_string(third) + " s");
                    ASSERT_TRUE(tap(opens));
                    loop_->advance(first);
                    ASSERT_TRUE(pf::ui::Driver().back());
                    loop_->advance(second);
                    ASSERT_TRUE(tap(opens));
                    loop_->advance(third);
                    ASSERT_TRUE(pf::ui::Driver().back());
                    run(1);
                    ASSERT_EQ(pf::ui::visibleViewController(*window_), page);
                    ASSERT_TRUE(ends()) << "the sync begun as the page appeared ends";
                    const auto sent = rig.band->received().size();
                    ASSERT_TRUE(swipe("日明细数据", pf::ui::SwipeDown));
                    EXPECT_TRUE(header->isRefreshing()) << screenText();
                    EXPECT_TRUE(ends()) << header->currentTitle();
                    EXPECT_GT(rig.band->received().size(), sent) << "the pull synchronised the band";
                }
    }
}

}  // namespace
}  // namespace Townpass::band
