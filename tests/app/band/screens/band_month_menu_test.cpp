// The month view's days, per-day values (sleep summed from the records also for a day that has a summary) and
// totals; the menu's rows, each a new page under its title, and its answer to an unbind; the bar chart wrapper.
#include <gtest/gtest.h>

#include "app/band/data/SportData.h"
#include "app/band/screens/BandFigures.h"
#include "app/band/screens/ChartsViewController.h"
#include "app/band/screens/QVChart.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/SettingsViewController.h"
#include "app/band/screens/StatusViewController.h"
#include "band_screens_fixture.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/codec.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"
#include "support/test_environment.h"
#include "support/thread_time.h"

namespace Townpass::band {
namespace {

class BandMonth : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GT(signInWithNickname(), 0);
        hub().curUser->userWeight = 60;
        hub().curUser->lastSyncDevice = "A1:B2:C3:D4:E5:F6";
        uploadProfile();
        store().setUp();
        // 2016-05-03 (local): a walk at 09:00 (1000 steps, 700 m), a run at 10:00 (400, 500 m), light sleep 13:00 for
        // an hour and deep sleep 14:00 for half an hour.
        store().insertSportDataFromArray({cloudRecord("2016-05-03 01:00:00", 600, 1, 1000, 700),
                                          cloudRecord("2016-05-03 02:00:00", 300, 2, 400, 500),
                                          cloudRecord("2016-05-03 05:00:00", 3600, 4, 0),
                                          cloudRecord("2016-05-03 06:00:00", 1800, 5, 0)},
                                         true, false);
    }
};

TEST(MonthDays, PastCurrentAndLaterMonths) {
    testing_support::TestEnvironment env;
    pf::env().setTimeZone(pf::TimeZone::named("Asia/Shanghai", 8 * 3600));
    const auto april = StatusViewController::configDate("2016-04", "2016-05-10");
    ASSERT_EQ(april.size(), 30u);
    EXPECT_EQ(april.front(), "2016-04-01");
    EXPECT_EQ(april.back(), "2016-04-30");
    EXPECT_EQ(StatusViewController::configDate("2016-02", "2016-05-10").size(), 29u);
    EXPECT_EQ(StatusViewController::configDate("2016-01", "2016-05-10").back(), "2016-01-31");
    const auto may = StatusViewController::configDate("2016-05", "2016-05-10");
    ASSERT_EQ(may.size(), 10u);
    EXPECT_EQ(may.back(), "2016-05-10");
    EXPECT_TRUE(StatusViewController::configDate("2016-06", "2016-05-10").empty());
    const auto dec = pf::parseDate("2015-12-15", "yyyy-MM-dd", pf::TimeZone::device());
    EXPECT_EQ(StatusViewController::getMonthBeginAndEndWith(dec, true), "2015-12-01");
    EXPECT_EQ(StatusViewController::getMonthBeginAndEndWith(dec, false), "2015-12-31");
    EXPECT_EQ(StatusViewController::dayLabel("2016-05-05"), "5");
    EXPECT_EQ(StatusViewController::dayLabel("2016-05-31"), "31");
}

TEST(MonthTexts, GraphValuesPopUpsAndTotals) {
    StatusViewController::DayValues a{1000, 400, 700, 500, 12.5f, 3.0f, 1.0f, 0.5f};
    StatusViewController::DayValues b{200, 0, 150, 0, 2.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(StatusViewController::graphValue(a, 0), 1400);
    EXPECT_EQ(StatusViewController::graphValue(a, 1), 1200);
    EXPECT_DOUBLE_EQ(StatusViewController::graphValue(a, 2), 15.5);
    EXPECT_DOUBLE_EQ(StatusViewController::graphValue(a, 3), 1.5);
    EXPECT_EQ(StatusViewController::graphValue(a, 7), 0);
    EXPECT_EQ(StatusViewController::popUpText(a, 0), " 步行:1000步\n 跑步:400步");
    EXPECT_EQ(StatusViewController::popUpText(a, 1), " 步行:0.700千米\n 跑步:0.500千米");
    EXPECT_EQ(StatusViewController::popUpText(a, 2), " 步行:12.5千卡\n 跑步:3千卡");
    EXPECT_EQ(StatusViewController::popUpText(a, 3), " 浅睡:1.0小时\n 深睡:0.5小时");
    EXPECT_EQ(StatusViewController::popUpText(a, 4), std::nullopt);
    const auto totals = StatusViewController::totals({{"2016-05-03", a}, {"2016-05-04", b}});
    EXPECT_EQ(totals, (std::vector<std::string>{"1600步", "1.35千米", "17.5千卡", "1.5小时"}));
}

// A day with a summary keeps its stored steps and distance, and its sleep is summed from the records: the mended
// fault, where no summary held sleep and such a day read 0 hours.
TEST_F(BandMonth, ValuesOfTheMonthFromSummariesAndRecords) {
    ASSERT_EQ(dayActivity("2016-05-03").steps(), 1400);  // writes the day's summary
    ASSERT_TRUE(store().summaryDataFromDate("2016-05-03", "2016-05-03")->count("2016-05-03"));
    const auto values = StatusViewController::monthValues(StatusViewController::configDate("2016-05", "2016-05-10"));
    ASSERT_EQ(values.size(), 10u);
    const auto& day = values.at("2016-05-03");
    EXPECT_EQ(day.walkSteps, 1000);
    EXPECT_EQ(day.runSteps, 400);
    EXPECT_EQ(day.walkDistance, 700);
    EXPECT_EQ(day.runDistance, 500);
    EXPECT_FLOAT_EQ(day.walkCalories, SmartBandDBHander::calcUserCaroli(600, 700, 60));
    EXPECT_FLOAT_EQ(day.runCalories, SmartBandDBHander::calcUserCaroli(300, 500, 60));
    EXPECT_FLOAT_EQ(day.lightSleep, 1.0f);
    EXPECT_FLOAT_EQ(day.deepSleep, 0.5f);
    EXPECT_EQ(values.at("2016-05-04").walkSteps, 0);
    // A day without a summary gets one from its records.
    EXPECT_TRUE(store().summaryDataFromDate("2016-05-04", "2016-05-04")->count("2016-05-04"));
}

// Mended fault: a day summarised before more of its records arrived (shown on the main page, then synced) kept its
// old sums in the month view, which trusts a summary it finds: the month's distance and energy were one day's. The
// records a day receives drop its summary, and the month sums them all.
TEST_F(BandMonth, RecordsArrivingForASummarisedDayCountInTheMonth) {
    ASSERT_EQ(dayActivity("2016-05-03").steps(), 1400);  // the day's summary
    ASSERT_EQ(dayActivity("2016-05-04").steps(), 0);     // an empty day's summary
    store().insertSportDataFromArray({cloudRecord("2016-05-03 03:00:00", 600, 1, 2000, 1500),
                                      cloudRecord("2016-05-04 01:00:00", 600, 1, 3000, 2100)},
                                     true, false);
    const auto values = StatusViewController::monthValues(StatusViewController::configDate("2016-05", "2016-05-10"));
    EXPECT_EQ(values.at("2016-05-03").walkSteps, 3000);
    EXPECT_EQ(values.at("2016-05-03").walkDistance, 2200);
    EXPECT_FLOAT_EQ(values.at("2016-05-03").walkCalories, SmartBandDBHander::calcUserCaroli(1200, 2200, 60));
    EXPECT_EQ(values.at("2016-05-04").walkSteps, 3000);
    EXPECT_EQ(StatusViewController::totals(values),
              (std::vector<std::string>{"6400步", "4.80千米",
                                        formatted("%.1f千卡", static_cast<double>(
                                                                 SmartBandDBHander::calcUserCaroli(1200, 2200, 60) +
                                                                 SmartBandDBHander::calcUserCaroli(300, 500, 60) +
                                                                 SmartBandDBHander::calcUserCaroli(600, 2100, 60))),
                                        "1.5小时"}));
}

// Mended fault: a month's figures opened the band's database for each of their some hundred reads, and wrote each
// sum of a day not summed before in a transaction of its own (1.4 s of the main loop for a month; some 250
// operations). They are read on one connection and written in one transaction now: a whole month costs the thread
// less than opening the database a hundred times, and every day of it is summed as before.
TEST_F(BandMonth, AMonthsFiguresTakeOneConnectionAndOneTransaction) {
    const auto april = StatusViewController::configDate("2016-04", "2016-05-10");
    double began = testing_support::threadSeconds();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(store().dbQueue(false));
    const double openings = testing_support::threadSeconds() - began;
    began = testing_support::threadSeconds();
    const auto values = StatusViewController::monthValues(april);
    const double month = testing_support::threadSeconds() - began;
    EXPECT_EQ(values.size(), 30u);
    EXPECT_EQ(store().summaryDataFromDate("2016-04-01", "2016-04-30")->size(), 30u);
    EXPECT_LT(month, openings);
}

// The month's graph as it is on screen (found by what it is called).
std::shared_ptr<LineGraphView> shownGraph() {
    auto found = pf::ui::Driver().find("月曲线");
    return found ? std::dynamic_pointer_cast<LineGraphView>(found.value()) : nullptr;
}

TEST_F(BandMonth, ScreenShowsTheMonthAndMovesBetweenMonths) {
    provideGreyPictures({"kuang_Band", "kuangSelected_Band"});
    auto screen = open<StatusViewController>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "状态");
    EXPECT_TRUE(shows("button: 2016-05\n")) << screenText();
    loop_->advance(0.5);
    EXPECT_EQ(pf::ui::ProgressHUD::shared()->status(), "正在统计本月数据，请稍候...");
    loop_->advance(0.6);
    settle();
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
    auto graph = shownGraph();
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->values().size(), 10u);
    EXPECT_TRUE(shows("button: 步数 (1400步)")) << screenText();
    EXPECT_TRUE(shows("button: 距离 (1.20千米)"));
    EXPECT_TRUE(shows("button: 睡眠 (1.5小时)"));
    EXPECT_EQ(graph->values()[2], 1400);
    ASSERT_EQ(graph->xAxisLabels().size(), 10u);  // every day labelled up to 14 points
    EXPECT_EQ(graph->xAxisLabels()[2]->text(), "3");
    { auto tapped = tap("睡眠"); ASSERT_TRUE(tapped) << tapped.error().message; }
    loop_->advance(0.6);
    settle();
    EXPECT_DOUBLE_EQ(graph->values()[2], 1.5);
    // The chosen tab has the theme-coloured frame (its picture a template in the tint), the others the grey one.
    auto sleep = viewShowing<pf::ui::Button>("睡眠"), steps = viewShowing<pf::ui::Button>("步数");
    ASSERT_TRUE(sleep && steps);
    const auto sleepFrame = sleep->backgroundImageForState(pf::ui::ControlState::Normal);
    ASSERT_TRUE(sleepFrame && sleepFrame->isTemplate);
    EXPECT_EQ(sleepFrame->name, "kuangSelected_Band");
    EXPECT_GT(themePixels(*sleep), sleep->bounds().width() * sleep->bounds().height() * 0.8);
    EXPECT_EQ(steps->backgroundImageForState(pf::ui::ControlState::Normal)->name, "kuang_Band");
    EXPECT_EQ(themePixels(*steps), 0);
    graph->touchPoint(2);
    EXPECT_EQ(graph->popUpView()->text(), " 浅睡:1.0小时\n 深睡:0.5小时");

    // The current month has no next one; the previous month has all its days, labelled every other one.
    ASSERT_TRUE(tap("下个月"));
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"期待下个月的到来"});
    EXPECT_TRUE(shows("button: 2016-05\n"));
    ASSERT_TRUE(tap("上个月"));
    loop_->advance(0.6);
    settle();
    EXPECT_TRUE(shows("button: 2016-04\n"));
    EXPECT_EQ(graph->values().size(), 30u);
    EXPECT_EQ(graph->xAxisLabels().size(), 15u);
    ASSERT_TRUE(tap("下个月"));
    loop_->advance(0.6);
    settle();
    EXPECT_TRUE(shows("button: 2016-05\n"));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tap("上个月"));
        loop_->advance(0.6);
        settle();
    }
    EXPECT_TRUE(shows("button: 2015-12\n")) << screenText();
}

// Turned, the graph's panel takes the left half under the month's bar and the four tabs the right half, all on the
// screen and apart, the days' labels under their points at the graph's new width (the tabs lay below the screen).
// Turned back, the design: the panel across, the tabs two by two under it.
TEST_F(BandMonth, TurnedTheGraphAndTheFourTabsStandSideBySide) {
    using pf::ui::Rect;
    auto status = open<StatusViewController>();
    ASSERT_TRUE(status);
    loop_->advance(1.1);
    settle();
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        const pf::ui::Size screen = turn(orientation);
        const bool turned = orientation != pf::ui::DeviceOrientation::Portrait;
        SCOPED_TRACE(turned ? "turned" : "upright");
        const Rect room = status->view()->frameInWindow();
        EXPECT_EQ(room.maxY(), screen.height);
        auto graph = shownGraph();
        ASSERT_TRUE(graph);
        std::vector<Rect> parts{graph->superview()->frameInWindow()};
        for (const char* tab : {"步数", "距离", "热量", "睡眠"}) {
            auto button = viewShowing<pf::ui::Button>(tab);
            ASSERT_TRUE(button) << tab;
            parts.push_back(button->frameInWindow());
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_GE(parts[i].x(), room.x()) << i;
            EXPECT_LE(parts[i].maxX(), room.maxX()) << i;
            EXPECT_LE(parts[i].maxY(), room.maxY()) << i;
            for (std::size_t j = i + 1; j < parts.size(); ++j) EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " " << j;
        }
        EXPECT_TRUE(shows("button: 步数 (1400步)")) << screenText();
        ASSERT_FALSE(graph->xAxisLabels().empty());
        EXPECT_DOUBLE_EQ(graph->xAxisLabels().back()->frame().midX(), graph->pointAt(graph->values().size() - 1).x);
        if (turned) EXPECT_LE(parts[0].maxX(), parts[1].x()) << "the tabs right of the graph";
        else EXPECT_EQ(parts[1], (Rect{10, 64 + 252, 145, 76}));
    }
}

class BandMenu : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GT(signInWithNickname(), 0);
        hub().curUser->lastSyncDevice = "A1:B2:C3:D4:E5:F6";
        uploadProfile();
        root_ = RootViewController::make();
        nav_->pushViewController(root_, false);
        settle();
    }
    pf::ui::ViewControllerPtr content() {
        auto inner = std::dynamic_pointer_cast<pf::ui::NavigationController>(root_->contentViewController());
        return inner ? inner->viewControllers().front() : nullptr;
    }
    // The module on a tab's stack, in a window of its own at the screen's size, its menu shown.
    struct OnATab {
        std::shared_ptr<pf::ui::Window> window;
        std::shared_ptr<pf::ui::TabBarController> tabs;
        std::shared_ptr<RootViewController> module;
    };
    OnATab menuOnATab() {
        OnATab on{std::make_shared<pf::ui::Window>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()}),
                  std::make_shared<pf::ui::TabBarController>(), RootViewController::make()};
        on.window->makeKeyAndVisible();
        auto stack = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        on.tabs->setViewControllers({stack});
        on.window->setRootViewController(on.tabs);
        settle();
        stack->pushViewController(on.module, false);
        settle();
        on.module->presentMenuViewController(false);
        settle();
        on.tabs->setTabBarHidden(false);  // as on the handset, where the module keeps the tab bar under its menu
        on.window->layoutIfNeeded();
        settle();
        return on;
    }
    // The menu's table, found by its first row.
    static std::shared_ptr<pf::ui::TableView> menuTable(const pf::ui::Driver& driver) {
        auto firstRow = driver.find(MenuViewController::menuArray().front().name);
        std::shared_ptr<pf::ui::TableView> table;
        for (pf::ui::ViewPtr v = firstRow ? *firstRow : nullptr; v && !table; v = v->superview())
            table = std::dynamic_pointer_cast<pf::ui::TableView>(v);
        return table;
    }
    std::shared_ptr<RootViewController> root_;
};

TEST_F(BandMenu, RowsMakeANewPageUnderTheirTitle) {
    const auto& rows = MenuViewController::menuArray();
    ASSERT_EQ(rows.size(), 5u);
    const char* names[] = {"主页", "状态", "充值", "排行榜", "设置"};
    const char* images[] = {"mainPage_Band", "status_Band", "top up_Band", "charts_Band", "setting_Band"};
    const char* titles[] = {"智能手表", "状态", "充值", "排行榜", "设置"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(rows[i].name, names[i]);
        EXPECT_STREQ(rows[i].imageName, images[i]);
        EXPECT_STREQ(rows[i].title, titles[i]);
    }
    auto menu = std::dynamic_pointer_cast<MenuViewController>(root_->menuViewController());
    ASSERT_TRUE(menu);
    menu->choose(2);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<RechargeViewController>(content()));
    EXPECT_EQ(root_->title(), "充值");
    // The menu item and the wallet's 刷新 beside it, from the first opening on (the menu item was put back over it).
    ASSERT_EQ(root_->navigationItem().rightBarButtonItems().size(), 2u);
    EXPECT_EQ(root_->navigationItem().rightBarButtonItems()[1]->title, "刷新");
    menu->choose(1);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<StatusViewController>(content()));
    menu->choose(4);
    settle();
    auto first = content();
    EXPECT_TRUE(std::dynamic_pointer_cast<SettingsViewController>(first));
    menu->choose(4);
    settle();
    EXPECT_NE(content(), first);  // the same row again: a new page
    menu->choose(3);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ChartsViewController>(content()));
    EXPECT_EQ(root_->title(), "排行榜");
}

// The menu item (a picture, named 菜单) opens the menu with the band user's nickname under the avatar the band
// cloud serves; a menu opened before its module has finished appearing shows them too (the name was missing then).
TEST_F(BandMenu, TheMenuShowsTheNicknameUnderTheLoadedAvatar) {
    auto menu = std::dynamic_pointer_cast<MenuViewController>(root_->menuViewController());
    ASSERT_TRUE(menu);
    ASSERT_EQ(root_->navigationItem().rightBarButtonItems().size(), 1u);
    ASSERT_TRUE(root_->navigationItem().rightBarButtonItem()->image);
    EXPECT_EQ(root_->navigationItem().rightBarButtonItem()->image->name, "menu_Band");
    { auto tapped = tap("菜单"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    EXPECT_TRUE(root_->isMenuVisible());
    auto name = viewShowing<pf::ui::Label>("张三");
    auto head = viewShowing<pf::ui::ImageView>("头像");
    ASSERT_TRUE(name && head);
    EXPECT_GE(name->frameInWindow().y(), head->frameInWindow().maxY());
    const std::string avatar = SmartBandHandler::getUserAvaterUrlWithId(std::to_string(hub().curUser->userID));
    waitFor([&] { return head->image() && head->image()->name == avatar; });
    EXPECT_TRUE(pf::ui::imagePixels(head->image())) << "the avatar's own picture, not the placeholder";

    hub().curUser->nickName = "王五";
    auto another = RootViewController::make();
    another->view();
    another->presentMenuViewController(false);
    auto early = std::dynamic_pointer_cast<MenuViewController>(another->menuViewController());
    ASSERT_TRUE(early);
    EXPECT_TRUE(labelIn(early->view(), "王五"));  // not yet on screen: its view holds the name
}

// Mended: an avatar just uploaded shows in the menu when it next opens (the picture kept from before at the same
// address was shown, the band cloud's default one).
TEST_F(BandMenu, TheMenuShowsTheAvatarJustChanged) {
    const auto centre = [](const pf::ui::ImageView& head) -> std::optional<pf::gfx::Pixel> {
        const pf::gfx::Image* pixels = pf::ui::imagePixels(head.image());
        if (!pixels) return std::nullopt;
        return pixels->bitmap().pixelAt(pixels->bitmap().width / 2, pixels->bitmap().height / 3);
    };
    { auto tapped = tap("菜单"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    auto head = viewShowing<pf::ui::ImageView>("头像");
    ASSERT_TRUE(head);
    waitFor([&] { return centre(*head).has_value(); });
    const auto before = centre(*head);
    root_->hideMenuViewController(false);
    settle();

    auto red = pf::gfx::Bitmap::make(96, 96);
    ASSERT_TRUE(red.ok());
    for (std::size_t i = 0; i < red->pixels.size(); i += 4) {
        red->pixels[i] = 220;
        red->pixels[i + 1] = red->pixels[i + 2] = 20;
        red->pixels[i + 3] = 255;
    }
    const auto jpeg = pf::gfx::encodeJpeg(pf::gfx::Image(*red), 0.9);
    ASSERT_TRUE(jpeg.ok());
    std::optional<bool> uploaded;
    hub().uploadUserAvatarDone([&](bool ok) { uploaded = ok; }, *jpeg);
    waitFor([&] { return uploaded.has_value(); });
    ASSERT_EQ(uploaded, std::optional<bool>(true));
    settle();

    { auto tapped = tap("菜单"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    head = viewShowing<pf::ui::ImageView>("头像");
    ASSERT_TRUE(head);
    waitFor([&] { return centre(*head).has_value() && centre(*head) != before; });
    EXPECT_GT(centre(*head)->r, 180);
    EXPECT_LT(centre(*head)->g, 80);
}

// The page no row opens: made by its name and shown as the module's content, it titles the module root 朋友圈.
TEST_F(BandMenu, TheFriendsPageTitlesTheModuleRoot) {
    auto friends = routes().make<FriendsViewController>();
    ASSERT_TRUE(friends);
    root_->setContentViewController(pf::ui::NavigationController::withRoot(friends), false);
    settle();
    EXPECT_EQ(root_->title(), kFriendsTitle);
}

TEST_F(BandMenu, AnUnbindMakesANewMainPageShowingTheUnboundPage) {
    auto menu = std::dynamic_pointer_cast<MenuViewController>(root_->menuViewController());
    ASSERT_TRUE(menu);
    menu->choose(4);
    settle();
    hub().curUser->lastSyncDevice = "";
    uploadProfile();
    pf::NotificationCenter::defaultCenter().post(kUnBindSuccessNotification);
    settle();
    auto page = std::dynamic_pointer_cast<SmartBandMainPageViewController>(content());
    ASSERT_TRUE(page);
    EXPECT_EQ(root_->title(), "智能手表");
    EXPECT_TRUE(shows("购买手表"));  // the unbound page
}

// The module opened on a tab keeps the tab bar: the menu gets the room between the navigation bar and the tab bar.
// On the 568-point screen a menu laid out for the whole screen put the unbind button under the tab bar, where no
// finger reaches it; on every height the head, the five rows and the button are inside that room and the button is
// the one a tap on it reaches.
TEST_F(BandMenu, UnbindButtonIsAboveTheTabBarOnEveryScreenHeight) {
    for (const double height : {568.0, 667.0, 736.0}) {
        SCOPED_TRACE(height);
        pf::ui::Application::shared().setScreenSize({320, height});
        const auto [window, tabs, module] = menuOnATab();
        auto menu = std::dynamic_pointer_cast<MenuViewController>(module->menuViewController());
        ASSERT_TRUE(menu);
        ASSERT_FALSE(tabs->tabBar()->isHidden());
        const pf::ui::Driver driver(window);
        auto unbind = driver.find("解绑");
        auto table = menuTable(driver);
        ASSERT_TRUE(unbind && table);
        const pf::ui::Rect bar = tabs->tabBar()->frameInWindow(), button = (*unbind)->frameInWindow();
        const pf::ui::Rect rows = table->frameInWindow();
        EXPECT_GE(menu->view()->frameInWindow().y(), 64);  // under the navigation bar
        EXPECT_LE(button.maxY(), bar.y());
        EXPECT_GT(button.height(), 0);
        EXPECT_LE(rows.maxY(), button.y());
        const double row = table->rectForRow({0, 0}).height();
        EXPECT_DOUBLE_EQ(rows.height(), 5 * row);
        EXPECT_GE(row, 44);
        EXPECT_TRUE(driver.checkReachable(*unbind)) << driver.describe();
    }
}

// Turned, the menu's room is 207 points high: the head stands as a column beside the rows, the unbind button at its
// foot, and the five rows share the whole height, each reachable without scrolling (the head took 120 points over
// the rows, which had 17 points to scroll in: 状态 and the rows after it could not be seen). Turned back, the head is
// across the panel again over the rows.
TEST_F(BandMenu, TurnedTheMenuShowsEveryRowBesideItsHead) {
    const auto [window, tabs, module] = menuOnATab();
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        turn(orientation);
        window->layoutIfNeeded();  // the menu's own window
        const bool turned = orientation != pf::ui::DeviceOrientation::Portrait;
        SCOPED_TRACE(turned ? "turned" : "upright");
        auto menu = std::dynamic_pointer_cast<MenuViewController>(module->menuViewController());
        ASSERT_TRUE(menu);
        const pf::ui::Driver driver(window);
        const pf::ui::Rect room = menu->view()->frameInWindow(), bar = tabs->tabBar()->frameInWindow();
        EXPECT_EQ(room.maxY(), bar.y());
        for (const auto& row : MenuViewController::menuArray()) {
            auto shown = driver.find(row.name);
            ASSERT_TRUE(shown) << row.name;
            EXPECT_TRUE(driver.checkReachable(*shown)) << row.name;
            EXPECT_LE((*shown)->frameInWindow().maxY(), bar.y()) << row.name;
        }
        auto unbind = driver.find("解绑"), head = driver.find("头像");
        ASSERT_TRUE(unbind && head);
        EXPECT_TRUE(driver.checkReachable(*unbind));
        EXPECT_LE((*unbind)->frameInWindow().maxY(), bar.y());
        auto table = menuTable(driver);
        ASSERT_TRUE(table);
        const pf::ui::Rect rows = table->frameInWindow();
        EXPECT_GE(table->rectForRow({0, 0}).height(), 36);
        EXPECT_LE(5 * table->rectForRow({0, 0}).height(), rows.height() + 0.01) << "no row to scroll to";
        // Turned, the avatar is left of the rows; upright, above them.
        if (turned) EXPECT_LE((*head)->frameInWindow().maxX(), rows.x());
        else EXPECT_LE((*head)->frameInWindow().maxY(), rows.y());
    }
}

// Room for everything keeps the designed sizes; less room shrinks the rows first, then the head, then scrolls.
TEST(BandMenuLayout, RowsShrinkBeforeTheHeadAndScrollOnlyWhenNothingElseFits) {
    struct Case {
        double height, head, row;
        bool scrolls;
    } cases[] = {
        {600, 150, 64, false},  // 150 + 5 x 64 + 70 = 540: room to spare
        {455, 150, 47, false},  // the 568-point screen under a navigation bar and over a tab bar
        {430, 140, 44, false},  // rows at their least, the head gives way
        {300, 120, 44, true},   // still too little: the rows scroll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const auto l = MenuViewController::layoutFor(c.height);
        EXPECT_DOUBLE_EQ(l.head, c.head);
        EXPECT_DOUBLE_EQ(l.row, c.row);
        EXPECT_EQ(l.scrolls, c.scrolls);
        EXPECT_DOUBLE_EQ(l.button, c.height - 60);
        EXPECT_LE(l.head + l.table + 10, l.button);
    }
}

TEST(BarChartWrapper, OnlyTypeOneDrawsAndEachDrawStacksANewChart) {
    testing_support::TestEnvironment env;
    auto chart = std::make_shared<QVChart>(pf::ui::Rect{0, 0, 300, 200});
    chart->xLabels = {"一", "二", "三"};
    chart->yValues1 = {3.7, 10, 2};
    chart->yValues2 = {1, 4.2, 12.9};
    chart->strokeChart();
    EXPECT_FALSE(chart->barChart);
    EXPECT_TRUE(chart->subviews().empty());
    chart->type = 1;
    chart->strokeChart();
    ASSERT_TRUE(chart->barChart);
    auto first = chart->barChart;
    EXPECT_EQ(first->frame(), (pf::ui::Rect{0, 0, 300, 200}));
    EXPECT_EQ(first->maxValue(), 12);
    ASSERT_EQ(first->labels.size(), 3u);
    EXPECT_EQ(first->labels[1]->frame(), (pf::ui::Rect{10 + 40, 170, 40, 20}));
    EXPECT_EQ(first->labels[1]->font(), pf::ui::Font::named("Helvetica", 9));
    EXPECT_EQ(first->labels[1]->textAlignment(), pf::ui::TextAlignment::Center);
    // The largest whole value reaches the top of the bars' area; a smaller one is shorter.
    EXPECT_GT(first->barRect(1, false).height(), first->barRect(0, false).height());
    chart->strokeChart();
    ASSERT_EQ(chart->subviews().size(), 2u);
    EXPECT_EQ(chart->subviews().back(), chart->barChart);
    EXPECT_NE(chart->barChart, first);
    // The wrapper's own caption label.
    QVChartLabel label(pf::ui::Rect{0, 0, 40, 20});
    EXPECT_EQ(label.numberOfLines(), 0);
    EXPECT_EQ(label.textColor(), pf::ui::Color::white());
}

}  // namespace
}  // namespace Townpass::band
