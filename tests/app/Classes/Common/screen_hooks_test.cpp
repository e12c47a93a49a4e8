// The behaviour every screen, table and text field shares through the view layer's hook points.
#include <gtest/gtest.h>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "platform/foundation/weak.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using testing_support::FeatureScreenFixture;

class ScreenHooks : public FeatureScreenFixture {};

// A table screen whose table shows `rows` rows; it answers no behaviour of its own (the defaults apply).
class TableScreen : public pf::ui::ViewController, public pf::ui::TableViewDataSource {
public:
    void loadView() override {
        auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 480});
        setView(table);
    }
    void viewDidLoad() override { table()->setDataSource(pf::retained(this)); }
    long numberOfRows(pf::ui::TableView&, long) override { return rows; }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView& t, const pf::ui::IndexPath& ip) override {
        return t.dequeueReusableCell("cell", ip);
    }
    std::shared_ptr<pf::ui::TableView> table() { return std::static_pointer_cast<pf::ui::TableView>(view()); }

    long rows = 0;
};

// A table screen answering the empty-table behaviour the test gives it.
class AnsweringScreen : public TableScreen, public Townpass::ScreenBehaviour {
public:
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override {
        ++asked;
        return content;
    }
    bool remakesEmptyTableContent() const override { return remakes; }
    bool skipsEmptyTableCheck() const override { return skips; }
    bool stillLoadingTable() const override { return loading; }

    std::optional<Townpass::EmptyTableContent> content;
    bool remakes = false;
    bool skips = false;
    bool loading = false;
    int asked = 0;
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
    auto screen = std::make_shared<AnsweringScreen>();
    screen->content = Townpass::EmptyTableContent{.text = "亲，暂时没有活动信息哦"};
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
    // Mended: under a table header higher than 44 points (a step header; a picker or a search field of the screen's
    // own) the placeholder's picture, texts and button were drawn over the header's; it now begins below the header.
    for (double height : {78.0, 268.0}) {
        table->setTableHeaderView(std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, table->bounds().width(), height}));
        table->reloadData();
        loop_->advance(1.0);
        ASSERT_TRUE(Townpass::placeHolderView(*table));
        EXPECT_EQ(Townpass::placeHolderView(*table)->frame().y(), height);
    }
    table->setTableHeaderView(nullptr);

    // A reload takes the old placeholder away at once; rows keep the new check from adding one.
    screen->rows = 2;
    table->reloadData();
    EXPECT_FALSE(Townpass::placeHolderView(*table));
    loop_->advance(1.0);
    EXPECT_FALSE(Townpass::placeHolderView(*table));
}

// Fault mended: the empty list's notice kept the width it was shown at, so turned its picture, text and button stayed
// in the middle of the upright width, at the left of the wide list (and shown turned, beyond the upright list's
// right edge). It now follows the list's width, as the list's rows do, whichever way it was shown, and its height
// too (shown turned and turned upright, it kept the turned height: it is as high as the table it was laid across).
TEST_F(ScreenHooks, TheEmptyTablesNoticeStaysInTheMiddleOfTheListWhenTheDeviceTurns) {
    using pf::ui::DeviceOrientation;
    for (const auto shownIn : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        turn(shownIn);
        auto screen = std::make_shared<AnsweringScreen>();
        show(pf::ui::NavigationController::withRoot(screen));
        auto table = screen->table();
        table->reloadData();
        loop_->advance(1.0);
        auto holder = Townpass::placeHolderView(*table);
        ASSERT_TRUE(holder);
        ASSERT_EQ(holder->lb()->text(), kReloaderDefaultText);
        for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait, shownIn}) {
            turn(orientation);
            const pf::ui::Rect list = table->frameInWindow();
            EXPECT_EQ(holder->frameInWindow().width(), list.width());
            // As high as the list, whichever way it was shown first (shown turned, it kept the low turned height).
            EXPECT_EQ(holder->frame().height(), table->bounds().height());
            for (const auto& part : std::vector<pf::ui::ViewPtr>{holder->nowifiImgView(), holder->lb(), holder->bt()})
                EXPECT_NEAR(part->frameInWindow().midX(), list.midX(), 0.5) << part->className() << " at " << list.width();
        }
    }
    turn(DeviceOrientation::Portrait);
}

// A screen still waiting for its table's first rows (its refresh indicator runs) gets no placeholder until the wait
// is over; then the placeholder comes at the next check.
TEST_F(ScreenHooks, NoPlaceholderWhileTheScreenSaysItsTableIsStillLoading) {
    auto screen = std::make_shared<AnsweringScreen>();
    show(pf::ui::NavigationController::withRoot(screen));
    auto table = screen->table();
    table->reloadData();
    loop_->advance(1.0);
    ASSERT_TRUE(Townpass::placeHolderView(*table));

    screen->loading = true;
    table->reloadData();
    for (int second = 0; second < 3; ++second) {
        loop_->advance(1.0);
        EXPECT_FALSE(Townpass::placeHolderView(*table));
    }
    screen->loading = false;
    loop_->advance(1.0);
    EXPECT_TRUE(Townpass::placeHolderView(*table));
}

// The placeholder shows what the table's screen answers; a screen without an answer, or without the
// behaviour at all, gets the default reload placeholder.
TEST_F(ScreenHooks, PlaceholderContentIsWhatTheScreenAnswers) {
    struct Row {
        const char* what;
        std::optional<Townpass::EmptyTableContent> content;
        bool answers;
        std::string text, button;
    };
    const std::vector<Row> rows = {
        {"text only", Townpass::EmptyTableContent{.text = "亲，还没有订单哦"}, true, "亲，还没有订单哦", ""},
        {"text and button", Townpass::EmptyTableContent{"亲，还没有订单哦", "去商城看看 >", [] {}}, true,
         "亲，还没有订单哦", "去商城看看 >"},
        {"no answer", std::nullopt, true, "没有数据或网络不太顺畅喔~", "重新加载"},
        {"no behaviour", std::nullopt, false, "没有数据或网络不太顺畅喔~", "重新加载"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::shared_ptr<TableScreen> screen;
        if (r.answers) {
            auto answering = std::make_shared<AnsweringScreen>();
            answering->content = r.content;
            screen = answering;
        } else {
            screen = std::make_shared<TableScreen>();
        }
        show(pf::ui::NavigationController::withRoot(screen));
        screen->table()->reloadData();
        loop_->advance(1.0);
        auto holder = Townpass::placeHolderView(*screen->table());
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->lb()->text(), r.text);
        EXPECT_EQ(holder->bt()->currentTitle(), r.button);
    }
}

TEST_F(ScreenHooks, PlaceholderButtonsRunTheScreensActionOrReloadByDefault) {
    auto screen = std::make_shared<AnsweringScreen>();
    int offers = 0;
    screen->content = Townpass::EmptyTableContent{"亲，还没有订单哦", "去商城看看 >", [&] { ++offers; }};
    show(pf::ui::NavigationController::withRoot(screen));
    screen->table()->reloadData();
    loop_->advance(1.0);
    Townpass::placeHolderView(*screen->table())->bt()->simulateTap();
    EXPECT_EQ(offers, 1);

    // The default placeholder reloads through the table's pull-to-refresh header.
    auto list = std::make_shared<TableScreen>();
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

// A table that stays empty keeps the placeholder made first, unless its screen remakes it at each check (its
// content follows the screen's state).
TEST_F(ScreenHooks, AStillEmptyTableKeepsItsPlaceholderUnlessTheScreenRemakesIt) {
    for (const bool remakes : {false, true}) {
        SCOPED_TRACE(remakes ? "remakes" : "keeps");
        auto screen = std::make_shared<AnsweringScreen>();
        screen->remakes = remakes;
        screen->content = Townpass::EmptyTableContent{.text = "first"};
        show(pf::ui::NavigationController::withRoot(screen));
        auto table = screen->table();
        Townpass::checkAndHandleEmpty(*table);
        auto first = Townpass::placeHolderView(*table);
        ASSERT_TRUE(first);
        screen->content = Townpass::EmptyTableContent{.text = "second"};
        Townpass::checkAndHandleEmpty(*table);
        auto now = Townpass::placeHolderView(*table);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->lb()->text(), remakes ? "second" : "first");
        EXPECT_EQ(screen->asked, remakes ? 2 : 1);
        std::size_t holders = 0;
        for (const auto& v : table->subviews()) holders += std::dynamic_pointer_cast<HWNetReloader>(v) ? 1 : 0;
        EXPECT_EQ(holders, 1u);
    }
}

TEST_F(ScreenHooks, NoPlaceholderForScreensThatSkipTheCheckOrDataSourcesThatAreNotScreens) {
    auto screen = std::make_shared<AnsweringScreen>();
    screen->skips = true;
    show(pf::ui::NavigationController::withRoot(screen));
    screen->table()->reloadData();
    loop_->advance(2.0);
    EXPECT_FALSE(Townpass::placeHolderView(*screen->table()));
    Townpass::checkAndHandleEmpty(*screen->table());
    EXPECT_FALSE(Townpass::placeHolderView(*screen->table())) << "not even when checked directly";
    EXPECT_EQ(screen->asked, 0);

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
    // The search bar's own field, known by its class.
    struct UISearchBarTextField : pf::ui::TextField {};
    const pf::ui::Rect bounds{0, 0, 200, 40};
    auto plain = std::make_shared<pf::ui::TextField>(bounds);
    EXPECT_EQ(plain->textRectForBounds(bounds), (pf::ui::Rect{8, 8, 184, 24}));
    EXPECT_EQ(plain->editingRectForBounds(bounds), (pf::ui::Rect{8, 8, 184, 24}));
    auto rounded = std::make_shared<pf::ui::TextField>(bounds);
    rounded->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    EXPECT_EQ(rounded->textRectForBounds(bounds), rounded->defaultTextRect(bounds));
    auto search = std::make_shared<UISearchBarTextField>();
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

}  // namespace
