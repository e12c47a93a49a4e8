// The behaviour every screen, table and text field shares through the view layer's hook points, and the walk
// to the current screen.
#include <gtest/gtest.h>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/shell/AppDelegate.h"
#include "tests/app/Classes/Tools/screen_fixture.h"

namespace {

using testing_support::ScreenFixture;

class ScreenHooks : public ScreenFixture {};

// A table screen named after the screen it stands for; its table shows `rows` rows.
class TableScreen : public pf::ui::ViewController, public pf::ui::TableViewDataSource {
public:
    explicit TableScreen(std::string name = "ListScreen") : name_(std::move(name)) {}
    std::string className() const override { return name_; }
    void loadView() override {
        auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 480});
        setView(table);
    }
    void viewDidLoad() override {
        table()->setDataSource(std::static_pointer_cast<TableScreen>(shared_from_this()));
    }
    long numberOfRows(pf::ui::TableView&, long) override { return rows; }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView& t, const pf::ui::IndexPath& ip) override {
        return t.dequeueReusableCell("cell", ip);
    }
    std::shared_ptr<pf::ui::TableView> table() { return std::static_pointer_cast<pf::ui::TableView>(view()); }

    long rows = 0;
    long orderType = 0;
    bool isFav = false;
    bool isSearch = false;

private:
    std::string name_;
};


TEST_F(ScreenHooks, TabBarShowsAtAStackRootAndHidesWhenAScreenIsPushed) {
    auto home = std::make_shared<pf::ui::ViewController>();
    auto cards = std::make_shared<pf::ui::ViewController>();
    auto tabs = std::make_shared<pf::ui::TabBarController>();
    auto nav = pf::ui::NavigationController::withRoot(home);
    tabs->setViewControllers({nav, pf::ui::NavigationController::withRoot(cards)});
    show(tabs);
    EXPECT_FALSE(tabs->isTabBarHidden());
    EXPECT_EQ(home->navigationItem().backBarButtonItem()->title, "") << "every screen gets the empty back item";

    nav->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    nav->popViewController(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
}

TEST_F(ScreenHooks, AnEmptyTableGetsItsPlaceholderOneSecondAfterTheReloadAndOnlyAfterTheTitleDotsStop) {
    auto screen = std::make_shared<TableScreen>("ActivityListViewController");
    show(pf::ui::NavigationController::withRoot(screen));
    auto table = screen->table();
    EXPECT_TRUE(table->tableFooterView()) << "a table screen gets an empty footer";

    Townpass::showLoading();  // a request of this screen is running
    loop_->runUntilIdle();
    ASSERT_TRUE(GXTitleLoading::isAnimating(*screen));
    table->reloadData();
    loop_->advance(1.0);
    EXPECT_FALSE(Townpass::placeHolderView(*table)) << "no decision while the dots run";
    loop_->advance(1.0);
    EXPECT_FALSE(Townpass::placeHolderView(*table));

    Townpass::hideLoadingView();
    loop_->runUntilIdle();
    loop_->advance(0.99);
    EXPECT_FALSE(Townpass::placeHolderView(*table));
    loop_->advance(0.01);
    auto holder = Townpass::placeHolderView(*table);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), "亲，暂时没有活动信息哦");
    EXPECT_EQ(holder->frame(), (pf::ui::Rect{0, 44, table->bounds().width(), table->bounds().height()}));

    // A reload takes the old placeholder away at once; rows keep the new check from adding one.
    screen->rows = 2;
    table->reloadData();
    EXPECT_FALSE(Townpass::placeHolderView(*table));
    loop_->advance(1.0);
    EXPECT_FALSE(Townpass::placeHolderView(*table));
}

TEST_F(ScreenHooks, PlaceholderContentFollowsTheScreenItBelongsTo) {
    Townpass::registerPlaceholderTraits(
        "OrderListViewController",
        {.orderType = [](const pf::ui::ViewController& vc) { return static_cast<const TableScreen&>(vc).orderType; }});
    Townpass::registerPlaceholderTraits(
        "BranchesViewController",
        {.isFav = [](const pf::ui::ViewController& vc) { return static_cast<const TableScreen&>(vc).isFav; },
         .isSearch = [](const pf::ui::ViewController& vc) { return static_cast<const TableScreen&>(vc).isSearch; }});
    Townpass::registerPlaceholderTraits(
        "MerchantTableViewController",
        {.isSearch = [](const pf::ui::ViewController& vc) { return static_cast<const TableScreen&>(vc).isSearch; }});

    struct Row {
        const char* screen;
        long orderType;
        bool isFav, isSearch, preCharge;
        std::string text, button;
    };
    const std::vector<Row> rows = {
        {"TradeRecordViewController", 0, false, false, false, "亲,仅支持查询一个月内最后10笔交易记录哦！", ""},
        {"OrderListViewController", 0, false, false, true, "亲，还没有订单哦", "立即充值 >"},
        {"OrderListViewController", 0, false, false, false, "亲，还没有订单哦", ""},
        {"OrderListViewController", 1, false, false, false, "亲，还没有订单哦", "去商城看看 >"},
        {"OrderListViewController", 2, false, false, false, "亲，还没有订单哦", "去休闲年卡看看 >"},
        {"OrderListViewController", 3, false, false, false, "亲，还没有订单哦", "去卡片DIY看看 >"},
        {"BranchesViewController", 0, true, false, false, "亲，还没有收藏附近的网点哦", "查看附近网点 >"},
        {"BranchesViewController", 0, false, true, false, "没有数据或网络不太顺畅喔~", ""},
        {"BranchesViewController", 0, false, false, false, "没有数据或网络不太顺畅喔~", "重新加载"},
        {"MerchantTableViewController", 0, false, true, false, "没有数据或网络不太顺畅喔~", ""},
        {"MerchantTableViewController", 0, false, false, false, "没有数据或网络不太顺畅喔~", "重新加载"},
        {"AwardViewController", 0, false, false, false, "没有数据或网络不太顺畅喔~", "重新加载"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.screen) + " " + r.text + " " + r.button);
        TownpassPlartform::saveSetting(kPreChargeEnableKey, r.preCharge ? "1" : "0");
        auto screen = std::make_shared<TableScreen>(r.screen);
        screen->orderType = r.orderType;
        screen->isFav = r.isFav;
        screen->isSearch = r.isSearch;
        show(pf::ui::NavigationController::withRoot(screen));
        screen->table()->reloadData();
        loop_->advance(1.0);
        auto holder = Townpass::placeHolderView(*screen->table());
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->lb()->text(), r.text);
        EXPECT_EQ(holder->bt()->currentTitle(), r.button);
    }
}

TEST_F(ScreenHooks, PlaceholderButtonsOpenTheirScreens) {
    Townpass::registerPlaceholderTraits("OrderListViewController", {.orderType = [](const pf::ui::ViewController&) { return 1L; }});
    pf::ui::Storyboard::registerFactory("Shop", "ShopViewController", [] { return std::make_shared<pf::ui::ViewController>(); });
    auto screen = std::make_shared<TableScreen>("OrderListViewController");
    auto nav = pf::ui::NavigationController::withRoot(screen);
    show(nav);
    screen->table()->reloadData();
    loop_->advance(1.0);
    Townpass::placeHolderView(*screen->table())->bt()->simulateTap();
    loop_->advance(1.0);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), "ShopViewController");

    // The default placeholder reloads through the table's pull-to-refresh header.
    auto list = std::make_shared<TableScreen>("AwardViewController");
    show(pf::ui::NavigationController::withRoot(list));
    int refreshes = 0;
    Townpass::headerPullToRefresh([&] { ++refreshes; }, *list->table());
    list->table()->reloadData();
    loop_->advance(1.0);
    Townpass::placeHolderView(*list->table())->bt()->simulateTap();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(Townpass::isTableViewPulling());
    list->table()->refreshHeader()->endRefreshing();
    EXPECT_FALSE(Townpass::isTableViewPulling());
}

TEST_F(ScreenHooks, NoPlaceholderForExcludedScreensOrDataSourcesThatAreNotScreens) {
    for (const char* name : {"SearchingWatchViewController", "RechargeViewController", "HospitalHistoryViewController",
                             "UglyHomePageViewController", "HomePageViewController"}) {
        SCOPED_TRACE(name);
        auto screen = std::make_shared<TableScreen>(name);
        show(pf::ui::NavigationController::withRoot(screen));
        screen->table()->reloadData();
        loop_->advance(2.0);
        EXPECT_FALSE(Townpass::placeHolderView(*screen->table()));
    }
    struct Source : pf::ui::TableViewDataSource {
        long numberOfRows(pf::ui::TableView&, long) override { return 0; }
        pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return nullptr; }
    };
    auto source = std::make_shared<Source>();
    auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 200});
    table->setDataSource(source);
    table->reloadData();
    loop_->advance(2.0);
    EXPECT_FALSE(Townpass::placeHolderView(*table));
}

TEST_F(ScreenHooks, BorderlessTextFieldsDrawAndEditEightPointsInside) {
    struct SearchField : pf::ui::TextField {
        std::string className() const override { return "UISearchBarTextField"; }
    };
    const pf::ui::Rect bounds{0, 0, 200, 40};
    auto plain = std::make_shared<pf::ui::TextField>(bounds);
    EXPECT_EQ(plain->textRectForBounds(bounds), (pf::ui::Rect{8, 8, 184, 24}));
    EXPECT_EQ(plain->editingRectForBounds(bounds), (pf::ui::Rect{8, 8, 184, 24}));
    auto rounded = std::make_shared<pf::ui::TextField>(bounds);
    rounded->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    EXPECT_EQ(rounded->textRectForBounds(bounds), rounded->defaultTextRect(bounds));
    auto search = std::make_shared<SearchField>();
    EXPECT_EQ(search->textRectForBounds(bounds), search->defaultTextRect(bounds));
}

TEST_F(ScreenHooks, LeavingAScreenStopsItsDotsAndClearsThePullFlag) {
    auto first = std::make_shared<pf::ui::ViewController>();
    auto nav = pf::ui::NavigationController::withRoot(first);
    show(nav);
    std::vector<std::string> pages;
    Townpass::installPageAnalytics({.beginLogPageView = [&](const std::string& p) { pages.push_back("+" + p); },
                                    .endLogPageView = [&](const std::string& p) { pages.push_back("-" + p); }});
    first->setTitle("首页");
    GXTitleLoading::startAnimationTitle(*first);
    Townpass::setTableViewPulling(true);
    auto second = std::make_shared<pf::ui::ViewController>();
    second->setTitle("详情");
    nav->pushViewController(second, false);
    EXPECT_FALSE(GXTitleLoading::isAnimating(*first));
    EXPECT_FALSE(Townpass::isTableViewPulling());
    EXPECT_EQ(pages, (std::vector<std::string>{"-首页", "+详情"}));
    Townpass::installPageAnalytics({});
}

TEST_F(ScreenHooks, CurrentScreenWalksTabsStacksPresentationsAndTheSideMenu) {
    auto& delegate = AppDelegate::sharedAppdelegate();
    delegate.window = window_;
    auto home = std::make_shared<pf::ui::ViewController>();
    auto pushed = std::make_shared<pf::ui::ViewController>();
    auto tabs = std::make_shared<pf::ui::TabBarController>();
    auto nav = pf::ui::NavigationController::withRoot(home);
    tabs->setViewControllers({std::make_shared<pf::ui::ViewController>(), nav});
    tabs->setSelectedIndex(1);
    show(tabs);
    nav->pushViewController(pushed, false);
    delegate.setCurrentVC(home);
    EXPECT_EQ(delegate.getCurrentVC(), pushed) << "a stored screen is never returned";
    EXPECT_EQ(delegate.currentVC(), pushed);

    auto modal = std::make_shared<pf::ui::ViewController>();
    ASSERT_TRUE(pushed->presentViewController(modal, false).ok());
    loop_->runUntilIdle();
    EXPECT_EQ(delegate.getCurrentVC(), modal);
    // A presented screen whose view has left the window is dismissed; its presenter is the answer.
    modal->view()->removeFromSuperview();
    EXPECT_EQ(delegate.topViewController(pushed), pushed);
    loop_->runUntilIdle();
    EXPECT_FALSE(pushed->presentedViewController());

    auto content = std::make_shared<pf::ui::ViewController>();
    auto band = pf::ui::SideMenuController::make(pf::ui::NavigationController::withRoot(content),
                                                 std::make_shared<pf::ui::ViewController>());
    show(band);
    EXPECT_EQ(delegate.getCurrentVC(), content);
    EXPECT_EQ(Townpass::currentScreen(), content);
    delegate.window.reset();
}

}  // namespace
