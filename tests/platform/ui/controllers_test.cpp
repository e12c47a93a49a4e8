#include "ui_fixture.h"

#include <map>

#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"

namespace pf::ui::test {
namespace {

using Log = std::vector<std::string>;

class ControllersTest : public UiTest {
protected:
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Probe> probe(const std::string& name) { return std::make_shared<Probe>(name, log); }
    Log take() {
        Log out = *log;
        log->clear();
        return out;
    }
};

TEST_F(ControllersTest, PushAndPopCallLifecycleInPlatformOrder) {
    auto a = probe("A"), b = probe("B");
    auto nav = NavigationController::withRoot(a);
    show(nav);
    EXPECT_EQ(take(), (Log{"A.load", "A.willAppear", "A.didAppear"}));

    nav->pushViewController(b, true);
    // The did-calls wait for the transition.
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear*", "B.willAppear*"}));
    loop->advance(0.34);
    EXPECT_TRUE(log->empty());
    loop->advance(0.01);
    EXPECT_EQ(take(), (Log{"A.didDisappear*", "B.didAppear*"}));
    EXPECT_EQ(b->navigationController(), nav);

    EXPECT_EQ(nav->popViewController(false), b);
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(b->navigationController(), nullptr);
    EXPECT_EQ(nav->popViewController(false), nullptr);  // the root stays
}

TEST_F(ControllersTest, APushWhileTheStackAppearsShowsTheNewTop) {
    struct Redirect : Probe {
        using Probe::Probe;
        std::shared_ptr<Probe> next;
        void viewWillAppear(bool a) override {
            Probe::viewWillAppear(a);
            if (next) navigationController()->pushViewController(std::exchange(next, nullptr), false);
        }
    };
    auto a = std::make_shared<Redirect>("A", log);
    a->next = probe("B");
    show(NavigationController::withRoot(a));
    EXPECT_EQ(take(), (Log{"A.load", "A.willAppear", "B.load", "A.willDisappear", "A.didDisappear", "B.willAppear",
                           "B.didAppear"}));
    EXPECT_TRUE(visibleViewController(*window)->isAppeared());
}

TEST_F(ControllersTest, PopToRootOnlyTellsTheTopAndTheRoot) {
    auto a = probe("A"), b = probe("B"), c = probe("C");
    auto nav = NavigationController::withRoot(a);
    show(nav);
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    take();
    auto popped = nav->popToRootViewController(false);
    EXPECT_EQ(popped, (std::vector<ViewControllerPtr>{b, c}));
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
}

TEST_F(ControllersTest, ASecondPushFinishesTheRunningTransitionFirst) {
    auto a = probe("A"), b = probe("B"), c = probe("C");
    auto nav = NavigationController::withRoot(a);
    show(nav);
    take();
    nav->pushViewController(b, true);
    nav->pushViewController(c, true);
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear*", "B.willAppear*", "A.didDisappear*", "B.didAppear*", "C.load",
                           "B.willDisappear*", "C.willAppear*"}));
    loop->advance(1);
    EXPECT_EQ(take(), (Log{"B.didDisappear*", "C.didAppear*"}));
}

TEST_F(ControllersTest, PresentAndDismissWithCompletions) {
    auto a = probe("A"), m = probe("M");
    auto nav = NavigationController::withRoot(a);
    show(nav);
    take();
    int presented = 0, dismissed = 0;
    ASSERT_TRUE(a->presentViewController(m, true, [&] { ++presented; }));
    // Presenting from inside the stack presents from the outermost controller.
    EXPECT_EQ(m->presentingViewController(), nav);
    EXPECT_EQ(nav->presentedViewController(), m);
    EXPECT_EQ(take(), (Log{"M.load", "A.willDisappear*", "M.willAppear*"}));
    EXPECT_EQ(presented, 0);
    loop->advance(kTransitionDuration);
    EXPECT_EQ(take(), (Log{"A.didDisappear*", "M.didAppear*"}));
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(visibleViewController(*window), m);

    // A second presentation while one shows is refused and its completion never runs.
    auto other = probe("O");
    EXPECT_FALSE(a->presentViewController(other, false, [&] { ++presented; }));
    EXPECT_EQ(presented, 1);

    m->dismissViewController(false, [&] { ++dismissed; });
    EXPECT_EQ(take(), (Log{"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(visibleViewController(*window), a);
}

TEST_F(ControllersTest, TabSwitchAndDelegate) {
    auto a = probe("A"), b = probe("B");
    a->setTitle("首页");
    b->setTitle("我的");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b});
    show(tabs);
    take();

    struct Gate : TabBarControllerDelegate {
        bool allow = false;
        std::vector<ViewControllerPtr> selected;
        bool shouldSelectViewController(TabBarController&, const ViewControllerPtr&) override { return allow; }
        void didSelectViewController(TabBarController&, const ViewControllerPtr& vc) override { selected.push_back(vc); }
    };
    auto gate = std::make_shared<Gate>();
    tabs->setDelegate(gate);
    Driver driver(window);
    auto r = driver.selectTab("我的");  // the tap lands, the delegate refuses it
    EXPECT_TRUE(r) << r.error().message << "\n" << driver.describe();
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_TRUE(log->empty());

    gate->allow = true;
    ASSERT_TRUE(driver.selectTab(1));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(gate->selected, (std::vector<ViewControllerPtr>{b}));
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    b->tabBarItem().badgeValue = "3";
    a->setTitle("主页");  // the bar shows changes made after it was laid out
    EXPECT_NE(driver.describe().find("tabs: 主页 [我的(3)]"), std::string::npos) << driver.describe();
    EXPECT_FALSE(driver.selectTab(5));
}

TEST_F(ControllersTest, TabBarShowsAtRootAndHidesUnderAScreenThatAsks) {
    auto root = probe("R");
    auto plain = probe("P");
    auto hiding = probe("H");
    hiding->setHidesBottomBarWhenPushed(true);
    auto nav = NavigationController::withRoot(root);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, probe("other")});
    show(tabs);
    EXPECT_FALSE(tabs->isTabBarHidden());
    EXPECT_EQ(root->tabBarController(), tabs);

    nav->pushViewController(plain, false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    nav->pushViewController(hiding, false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    // The screen's content takes the room of the hidden bar.
    EXPECT_EQ(nav->view()->frame().height(), window->bounds().height());
    nav->pushViewController(probe("deeper"), false);
    EXPECT_TRUE(tabs->isTabBarHidden());  // still under the screen that asked
    nav->popToViewController(plain, false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    EXPECT_EQ(nav->view()->frame().height(), window->bounds().height() - 49);
}

// The selected tab chosen again returns its stack to its root (a module pushed on it left it); another tab chosen
// keeps its stack as it was.
TEST_F(ControllersTest, TheSelectedTabChosenAgainReturnsItsStackToItsRoot) {
    auto cards = NavigationController::withRoot(probe("cards"));
    auto centre = NavigationController::withRoot(probe("centre"));
    cards->tabBarItem().title = "我的卡片";
    centre->tabBarItem().title = "个人中心";
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({cards, centre});
    show(tabs);
    cards->pushViewController(probe("module"), false);
    centre->pushViewController(probe("settings"), false);
    Driver driver(window);
    ASSERT_TRUE(driver.selectTab("我的卡片"));
    loop->advance(1);
    EXPECT_EQ(cards->viewControllers().size(), 1u);
    EXPECT_EQ(visibleViewController(*window), cards->viewControllers().front());
    EXPECT_EQ(centre->viewControllers().size(), 2u);
    ASSERT_TRUE(driver.selectTab("个人中心"));
    loop->advance(1);
    EXPECT_EQ(centre->viewControllers().size(), 2u) << "a tab chosen from another keeps its stack";
}

TEST_F(ControllersTest, LifecycleHooksWrapEveryControllerAndChain) {
    auto order = std::make_shared<Log>();
    ViewController::hooks().viewWillAppear.install([order](ViewController& vc, bool animated, const auto& next) {
        order->push_back("first-before");
        next(vc, animated);
        order->push_back("first-after");
    });
    ViewController::hooks().viewWillAppear.install([order](ViewController& vc, bool animated, const auto& next) {
        order->push_back("second-before");
        next(vc, animated);
    });
    struct Own : ViewController {
        std::shared_ptr<Log> order;
        void viewWillAppear(bool) override { order->push_back("own"); }
    };
    auto vc = std::make_shared<Own>();
    vc->order = order;
    show(vc);
    EXPECT_EQ(*order, (Log{"second-before", "first-before", "own", "first-after"}));

    // A hook that does not call next replaces the controller's own step.
    ViewController::hooks().viewDidLoad.install([order](ViewController&, const auto&) { order->push_back("veto"); });
    auto quiet = probe("Q");
    quiet->view();
    EXPECT_TRUE(log->empty());
}

TEST_F(ControllersTest, SeguesPrepareAndPushOrFailForUnknownIdentifiers) {
    struct Source : Probe {
        using Probe::Probe;
        bool allow = true;
        std::string prepared;
        bool shouldPerformSegueWithIdentifier(const std::string&, const SegueSender&) override { return allow; }
        void prepareForSegue(Segue& s) override {
            prepared = s.identifier;
            // The sender is read as the type this screen expects; another type reads as nothing.
            const auto* row = s.sender.as<IndexPath>();
            s.destination->setTitle("from " + name + (row ? " row " + std::to_string(row->row) : ""));
        }
    };
    auto src = std::make_shared<Source>("S", log);
    auto nav = NavigationController::withRoot(src);
    show(nav);
    src->registerSegue("gotoDetail", [this] { return probe("D"); });
    src->registerSegue("login", [this] { return probe("L"); }, ViewController::SegueKind::Present);

    EXPECT_FALSE(src->performSegueWithIdentifier("missing"));
    {
        // Dismissing while the presentation still runs finishes it first; nothing stale runs later.
        auto r = src->performSegueWithIdentifier("login");
        ASSERT_TRUE(r) << r.error().message;
        nav->dismissViewController(false);
        loop->advance(1);
        EXPECT_EQ(nav->view()->window(), window);
        EXPECT_EQ(visibleViewController(*window), src);
    }
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    src->allow = false;
    ASSERT_TRUE(src->triggerSegue("gotoDetail"));  // refused by shouldPerformSegueWithIdentifier
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    ASSERT_TRUE(src->performSegueWithIdentifier("gotoDetail"));  // code does not ask
    EXPECT_EQ(src->prepared, "gotoDetail");
    EXPECT_EQ(nav->topViewController()->title(), "from S");
    EXPECT_EQ(nav->topViewController()->navigationItem().title(), "from S");

    nav->popViewController(false);
    ASSERT_TRUE(src->performSegueWithIdentifier("gotoDetail", IndexPath{0, 3}));
    EXPECT_EQ(nav->topViewController()->title(), "from S row 3");
    nav->popViewController(false);
    ASSERT_TRUE(src->performSegueWithIdentifier("gotoDetail", std::string("row 3")));
    EXPECT_EQ(nav->topViewController()->title(), "from S") << "a sender of another type is refused, not misread";

    ASSERT_TRUE(nav->topViewController()->presentViewController(probe("X"), false));
    nav->topViewController()->dismissViewController(false);
    auto login = src->performSegueWithIdentifier("login");
    ASSERT_TRUE(login) << login.error().message;
    EXPECT_NE(nav->presentedViewController(), nullptr);
}

TEST_F(ControllersTest, StoryboardRegistry) {
    Storyboard::registerFactory("2", "ShopViewController", [this] { return probe("shop"); });
    auto vc = Storyboard::instantiate("2", "ShopViewController");
    ASSERT_TRUE(vc);
    EXPECT_EQ(vc.value()->storyboardIdentifier(), "ShopViewController");
    EXPECT_EQ(vc.value()->storyboardName(), "2");
    EXPECT_NE(Storyboard::instantiate("2", "ShopViewController").value(), vc.value());  // a new one each time
    EXPECT_FALSE(Storyboard::instantiate("3", "ShopViewController"));

    // A screen registered by its type: made with its constructor, answering where it came from and its class
    // from its type (nothing a subclass writes by hand).
    struct CardListScreen : ViewController {};
    Storyboard::registerScreen<CardListScreen>("Townpass", "CardListScreen");
    auto cards = Storyboard::instantiate("Townpass", "CardListScreen");
    ASSERT_TRUE(cards);
    EXPECT_TRUE(std::dynamic_pointer_cast<CardListScreen>(cards.value()));
    EXPECT_EQ(cards.value()->className(), "CardListScreen");
    EXPECT_EQ(cards.value()->storyboardName(), "Townpass");
    EXPECT_EQ(cards.value()->storyboardIdentifier(), "CardListScreen");
    auto plain = std::make_shared<ViewController>();
    EXPECT_EQ(plain->className(), "ViewController");
    EXPECT_EQ(plain->storyboardName(), "");
    EXPECT_EQ(NavigationController::withRoot(plain)->className(), "NavigationController");
}

// A segue whose destination is made from its sender: the destination is handed what it shows when it is made.
TEST_F(ControllersTest, ASegueMayMakeItsDestinationFromTheSender) {
    auto src = probe("S");
    auto nav = NavigationController::withRoot(src);
    show(nav);
    src->registerSegue("gotoRow", [this](const SegueSender& sender) -> ViewControllerPtr {
        const auto* row = sender.as<IndexPath>();
        if (!row) return nullptr;
        auto detail = probe("D");
        detail->setTitle("row " + std::to_string(row->row));
        return detail;
    });
    ASSERT_TRUE(src->performSegueWithIdentifier("gotoRow", IndexPath{0, 4}));
    EXPECT_EQ(nav->topViewController()->title(), "row 4");
    nav->popViewController(false);
    EXPECT_FALSE(src->performSegueWithIdentifier("gotoRow", std::string("row 4")));  // made nothing: nothing shown
    EXPECT_EQ(nav->topViewController(), src);
}

// A factory that takes the opener's input: made with it, or with nothing; an input it refuses makes no screen.
TEST_F(ControllersTest, StoryboardFactoriesMayTakeTheOpenersInput) {
    Storyboard::registerFactory("Shop", "Detail", [this](const std::any& input) -> ViewControllerPtr {
        if (!input.has_value()) return probe("plain");
        const auto* id = std::any_cast<std::string>(&input);
        return id ? probe("card " + *id) : nullptr;
    });
    auto given = Storyboard::instantiate("Shop", "Detail", std::string("12"));
    ASSERT_TRUE(given);
    EXPECT_EQ(std::static_pointer_cast<Probe>(given.value())->name, "card 12");
    EXPECT_EQ(given.value()->storyboardName(), "Shop");
    EXPECT_EQ(given.value()->storyboardIdentifier(), "Detail");
    auto plain = Storyboard::instantiate("Shop", "Detail");
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::static_pointer_cast<Probe>(plain.value())->name, "plain");
    EXPECT_FALSE(Storyboard::instantiate("Shop", "Detail", 12));
    // A plain factory ignores what it is handed.
    Storyboard::registerFactory("Shop", "List", [this] { return probe("list"); });
    EXPECT_TRUE(Storyboard::instantiate("Shop", "List", std::string("12")));
}

TEST_F(ControllersTest, BackRespectsTheScreenAndCustomBackItems) {
    struct Guarded : Probe {
        using Probe::Probe;
        bool allowPop = false;
        bool navigationShouldPopOnBackButton() override { return allowPop; }
    };
    auto root = probe("R");
    root->setTitle("首页");
    auto guarded = std::make_shared<Guarded>("G", log);
    auto nav = NavigationController::withRoot(root);
    show(nav);
    Driver driver(window);
    EXPECT_FALSE(driver.back());  // nothing to go back to
    nav->pushViewController(guarded, false);
    EXPECT_NE(driver.describe().find("nav:  | back: 首页"), std::string::npos) << driver.describe();
    auto r = driver.back();
    ASSERT_TRUE(r) << r.error().message << "\n" << driver.describe();
    EXPECT_EQ(nav->topViewController(), guarded);  // the screen kept itself
    guarded->allowPop = true;
    ASSERT_TRUE(driver.back());
    loop->advance(kTransitionDuration);
    EXPECT_EQ(nav->topViewController(), root);

    // A custom left item replaces the back button, and back taps it.
    auto custom = probe("C");
    int tapped = 0;
    custom->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("返回", [&](BarButtonItem&) { ++tapped; }));
    nav->pushViewController(custom, false);
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(nav->topViewController(), custom);
    EXPECT_NE(driver.describe().find("[返回]"), std::string::npos);
}

// A stack that hides its bar leaves the status bar's strip above its screen (the screen went up under the clock,
// where a scrolled list showed its rows across it); with the status bar hidden the screen takes the whole height.
TEST_F(ControllersTest, AHiddenBarLeavesTheStatusBarsStripAboveTheScreen) {
    auto screen = probe("S");
    auto nav = NavigationController::withRoot(screen);
    show(nav);
    const double h = window->bounds().height();
    EXPECT_EQ(screen->view()->frameInWindow(), (Rect{0, 64, 320, h - 64}));
    nav->setNavigationBarHidden(true);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->view()->frameInWindow(), (Rect{0, 20, 320, h - 20}));
    Application::shared().setStatusBarHidden(true);
    nav->view()->setNeedsLayout();
    nav->setNavigationBarHidden(false);
    nav->setNavigationBarHidden(true);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->view()->frameInWindow(), (Rect{0, 0, 320, h}));
    Application::shared().setStatusBarHidden(false);
}

// Sheets over the screen keep to its foot, as wide as it, when the device turns: a picker's bar with its Done and an
// action sheet's cancel stay on the low screen (they kept their upright places, below it).
TEST_F(ControllersTest, SheetsKeepToTheFootOfTheTurnedScreen) {
    show(probe("S"));
    auto picker = StringPickerSheet::show("选择卡片", {"a", "b"}, 0, [](long, const std::string&) {});
    auto sheet = std::make_shared<ActionSheet>(std::nullopt, "取消", std::nullopt, std::vector<std::string>{"拍摄"});
    ASSERT_TRUE(sheet->showInView());
    const auto onScreen = [&](const ViewPtr& v) {
        const Rect r = v->frameInWindow(), w = window->bounds();
        return r.x() >= 0 && r.y() >= 0 && r.maxX() <= w.maxX() && r.maxY() <= w.maxY();
    };
    for (auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait}) {
        Application::shared().setDeviceOrientation(orientation);
        window->layoutIfNeeded();
        const Rect w = window->bounds();
        ASSERT_EQ(picker->toolbar()->itemButtons().size(), 2u);
        const auto done = picker->toolbar()->itemButtons().back();
        EXPECT_TRUE(onScreen(done)) << w.width();
        EXPECT_NEAR(done->frameInWindow().maxX(), w.width() - 8, 1) << "Done at the bar's right end";
        EXPECT_EQ(picker->picker()->frameInWindow().maxY(), w.height());
        EXPECT_EQ(picker->picker()->frameInWindow().width(), w.width());
        const auto cancel = sheet->buttons().back();
        EXPECT_TRUE(onScreen(cancel)) << w.width();
        EXPECT_EQ(cancel->frameInWindow().maxY(), w.height());
        EXPECT_EQ(cancel->frameInWindow().width(), w.width());
    }
}

TEST_F(ControllersTest, NavigationBarHiddenObserverAndSideMenu) {
    auto nav = NavigationController::withRoot(probe("R"));
    std::vector<bool> seen;
    auto observation = nav->navigationBar()->observeHidden([&](bool h) { seen.push_back(h); });
    nav->setNavigationBarHidden(true, true);
    nav->setNavigationBarHidden(true, false);  // no change, no call
    nav->setNavigationBarHidden(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    observation.reset();  // the observation ends with its handle
    nav->setNavigationBarHidden(true);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    auto content = probe("content"), menu = probe("menu");
    auto side = SideMenuController::make(content, menu);
    show(side);
    take();
    side->presentMenuViewController(true);
    EXPECT_EQ(take(), (Log{"menu.load", "menu.willAppear*"}));
    loop->advance(kTransitionDuration);
    EXPECT_EQ(take(), (Log{"menu.didAppear*"}));
    side->hideMenuViewController(false);
    EXPECT_EQ(take(), (Log{"menu.willDisappear", "menu.didDisappear"}));
    auto replacement = probe("new");
    side->setContentViewController(replacement);
    EXPECT_EQ(take(), (Log{"new.load", "content.willDisappear", "new.willAppear", "content.didDisappear", "new.didAppear"}));
    EXPECT_EQ(visibleViewController(*window), replacement);
}

// A side menu on a stack, back on top by a pop still under way, whose content is chosen from its menu within that
// moment (a person quick with the finger): the new content appears with the container and is told it has appeared
// when the pop ends. It once got neither call, and so loaded nothing (the band module's main page showed only its
// captions, its wallet no balance), while the content it replaced was left half appeared.
TEST_F(ControllersTest, AContentChosenWhileItsSideMenuAppearsAppearsWithIt) {
    auto first = probe("content"), menu = probe("menu"), above = probe("above");
    auto side = SideMenuController::make(first, menu);
    auto nav = NavigationController::withRoot(side);
    show(nav);
    nav->pushViewController(above, false);
    take();
    nav->popViewController(true);
    EXPECT_EQ(take(), (Log{"above.willDisappear*", "content.willAppear*"}));
    side->presentMenuViewController(true);
    auto chosen = probe("chosen");
    side->setContentViewController(chosen, true);
    side->hideMenuViewController(true);
    EXPECT_EQ(take(), (Log{"menu.load", "menu.willAppear*", "chosen.load", "content.willDisappear", "content.didDisappear",
                           "chosen.willAppear*", "menu.willDisappear*"}));
    loop->advance(kTransitionDuration);
    EXPECT_EQ(take(), (Log{"above.didDisappear*", "chosen.didAppear*", "menu.didDisappear*"}));
    EXPECT_TRUE(chosen->isAppeared());
    EXPECT_FALSE(first->isAppearing() || first->isAppeared());
    EXPECT_FALSE(menu->isAppearing() || menu->isAppeared());
    EXPECT_EQ(visibleViewController(*window), chosen);
}

// A screen lays itself out once, at the screen's size, when its view loads. Shown below a navigation bar and above
// a tab bar, and turned, what it laid out follows its view's size: the list that filled the screen ends above the
// tab bar (before, it ran 113 points below it and its last rows could not be reached), the bar at its bottom
// stays at the bottom, a button at its right edge and a centred title stay there, and in landscape the list and
// the plate inside it span the full width, as does a field kept within the side margins (before, it stayed 290
// points wide in the middle); a small view in the middle of nowhere stays where it was put.
// A title view made for a wider bar (a drop-down made while the device was turned) is narrowed to the room the back
// item and the buttons leave it, centred: it once stayed as wide as it was made and covered the back item, so that a
// person could not leave the screen.
TEST_F(ControllersTest, ATitleViewWiderThanItsRoomIsNarrowedAndLeavesTheBackItemInReach) {
    auto root = std::make_shared<ViewController>();
    auto top = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(root);
    show(nav);
    nav->pushViewController(top, false);
    auto share = std::make_shared<BarButtonItem>();
    share->title = "分享";
    top->navigationItem().setRightBarButtonItems({share});
    auto wide = std::make_shared<Button>(Rect{0, 0, 280, 44});
    wide->setTitle("卡 3104000000000001");
    top->navigationItem().setTitleView(wide);
    window->layoutIfNeeded();
    auto bar = nav->navigationBar();
    bar->layoutIfNeeded();
    Driver driver(window);
    auto back = driver.find("back");
    ASSERT_TRUE(back) << driver.describe();
    const Rect backFrame = (*back)->frameInWindow(), titleFrame = wide->frameInWindow();
    EXPECT_LE(backFrame.maxX(), titleFrame.x()) << "the title view leaves the back item uncovered";
    EXPECT_NEAR(titleFrame.midX(), 160, 0.5) << "and stays centred";
    EXPECT_LT(titleFrame.width(), 280);
    ASSERT_TRUE(driver.tap("back")) << driver.describe();
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(ControllersTest, AScreensLayoutFollowsItsViewBelowTheBarsAndWhenTurned) {
    struct Screen : ViewController {
        ViewPtr list, plate, bottomBar, rightButton, title, fixed, field, row;
        void viewDidLoad() override {
            const Rect b = view()->bounds();
            list = std::make_shared<ScrollView>(b);
            plate = std::make_shared<View>(Rect{0, 0, b.width(), 100});
            list->addSubview(plate);
            bottomBar = std::make_shared<View>(Rect{0, b.height() - 50, b.width(), 50});
            rightButton = std::make_shared<Button>(Rect{b.width() - 60, 10, 50, 30});
            title = std::make_shared<Label>(Rect{b.width() / 2 - 50, 10, 100, 20});
            fixed = std::make_shared<View>(Rect{20, 200, 40, 40});
            field = std::make_shared<TextField>(Rect{15, 50, b.width() - 30, 30});
            // In the middle of the upright screen, near the foot of the turned one.
            row = std::make_shared<Button>(Rect{15, 170, b.width() - 30, 30});
            for (const auto& v : {list, bottomBar, rightButton, title, fixed, field, row}) view()->addSubview(v);
        }
    };
    auto screen = std::make_shared<Screen>();
    auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav});
    show(tabs);
    auto strip = std::make_shared<View>(Rect{0, 0, 320, 64});  // the application's, behind the status bar
    window->insertSubview(strip, 0);
    nav->pushViewController(screen, false);
    window->layoutIfNeeded();
    // 568 less the status and navigation bars (64) and the tab bar (49).
    ASSERT_EQ(screen->view()->frame(), (Rect{0, 64, 320, 455}));
    EXPECT_EQ(screen->list->frame(), (Rect{0, 0, 320, 455}));
    EXPECT_EQ(screen->bottomBar->frame(), (Rect{0, 405, 320, 50}));
    EXPECT_EQ(screen->fixed->frame(), (Rect{20, 200, 40, 40}));

    Application::shared().setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    window->layoutIfNeeded();
    EXPECT_EQ(window->frame(), (Rect{0, 0, 568, 320}));
    EXPECT_EQ(screen->view()->frame(), (Rect{0, 64, 568, 207}));
    EXPECT_EQ(screen->list->frame(), (Rect{0, 0, 568, 207}));
    EXPECT_EQ(screen->plate->frame(), (Rect{0, 0, 568, 100}));
    EXPECT_EQ(std::dynamic_pointer_cast<ScrollView>(screen->list)->contentSize().width, 0);  // never set: stays
    EXPECT_EQ(screen->bottomBar->frame(), (Rect{0, 157, 568, 50}));
    EXPECT_EQ(screen->rightButton->frame(), (Rect{508, 10, 50, 30}));
    EXPECT_EQ(screen->title->frame(), (Rect{234, 10, 100, 20}));
    EXPECT_EQ(screen->fixed->frame(), (Rect{20, 200, 40, 40}));
    EXPECT_EQ(screen->field->frame(), (Rect{15, 50, 538, 30}));
    EXPECT_EQ(screen->row->frame(), (Rect{15, 170, 538, 30}));
    EXPECT_EQ(nav->navigationBar()->frame().width(), 568);
    EXPECT_EQ(strip->frame(), (Rect{0, 0, 568, 64}));
    EXPECT_EQ(tabs->tabBar()->frame(), (Rect{0, 271, 568, 49}));

    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->list->frame(), (Rect{0, 0, 320, 455}));
    EXPECT_EQ(screen->rightButton->frame(), (Rect{260, 10, 50, 30}));
    EXPECT_EQ(screen->field->frame(), (Rect{15, 50, 290, 30}));
    // Turned back, every view is where it was. Fault mended: the rule was read again at the turned size, where the
    // row lay within 20 points of the foot, and the turn back moved it down with the foot, by 248 points.
    EXPECT_EQ(screen->row->frame(), (Rect{15, 170, 290, 30}));
    EXPECT_EQ(screen->bottomBar->frame(), (Rect{0, 405, 320, 50}));
    EXPECT_EQ(screen->fixed->frame(), (Rect{20, 200, 40, 40}));
    // A view the screen moves itself is carried from its new place.
    screen->row->setFrame({15, 190, 290, 30});
    Application::shared().setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->row->frame(), (Rect{15, 190, 538, 30}));
    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->row->frame(), (Rect{15, 190, 290, 30}));
}

// Fault mended: a screen opened with the handset turned was built for the turned width (from its view's bounds, or
// from the screen's size) and, turned upright, kept turned widths and places: a field 468 points wide in a row of 320,
// a button below the foot. It is built upright and turned as a turn does, so turned upright it is as opened upright;
// a view carried through several sizes is placed from where it lay at the size nearest the new one.
TEST_F(ControllersTest, AScreenOpenedTurnedIsTurnedUprightAsOpenedUpright) {
    struct Screen : ViewController {
        std::vector<ViewPtr> parts;
        void viewDidLoad() override {
            const Rect b = view()->bounds();
            const double screenWidth = Application::shared().screenSize().width;
            parts = {std::make_shared<TextField>(Rect{15, 20, b.width() - 100, 44}),
                     std::make_shared<Label>(Rect{105, 70, screenWidth - 120, 44}),
                     std::make_shared<Button>(Rect{15, b.height() - 60, b.width() - 30, 44}),
                     std::make_shared<Label>(Rect{screenWidth / 2 - 70, 120, 140, 20}),
                     std::make_shared<ImageView>(Rect{0, 150, screenWidth, screenWidth * 0.8}),
                     std::make_shared<Button>(Rect{b.width() - 60, 10, 50, 30}),
                     // Its foot near the foot of the low turned view (carried in steps, 568 to 320 to 256 and then
                     // to 504 points, it was taken for one kept to the foot and went down 248 points).
                     std::make_shared<Button>(Rect{20, 210, 280, 44}),
                     // A list made at the screen's height less the bar's: it fills the view once placed.
                     std::make_shared<ScrollView>(Rect{0, 0, b.width(), b.height() - 64})};
            for (const auto& v : parts) view()->addSubview(v);
        }
        std::vector<Rect> frames() const {
            std::vector<Rect> out{root->frame()};
            for (const auto& v : parts) out.push_back(v->frame());
            return out;
        }
        ViewPtr root;
    };
    auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
    show(nav);
    const auto opened = [&](DeviceOrientation orientation) {
        Application::shared().setDeviceOrientation(orientation);
        window->layoutIfNeeded();
        auto screen = std::make_shared<Screen>();
        nav->pushViewController(screen, false);
        window->layoutIfNeeded();
        screen->root = screen->view();
        // Shown turned, it fills the turned screen below the bar.
        EXPECT_EQ(screen->root->frame().size, (Size{window->bounds().width(), window->bounds().height() - 64}));
        Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
        window->layoutIfNeeded();
        const auto frames = screen->frames();
        nav->popViewController(false);
        window->layoutIfNeeded();
        return frames;
    };
    const auto upright = opened(DeviceOrientation::Portrait);
    ASSERT_EQ(upright[0], (Rect{0, 64, 320, 504}));
    EXPECT_EQ(upright[1], (Rect{15, 20, 220, 44}));
    EXPECT_EQ(upright[7], (Rect{20, 210, 280, 44}));
    EXPECT_EQ(upright[8], (Rect{0, 0, 320, 504}));
    for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::LandscapeRight})
        EXPECT_EQ(opened(orientation), upright) << "opened turned to " << static_cast<int>(orientation);
    {
        // Opened upright and turned, the list fills the turned view (it ran 248 points below it).
        auto screen = std::make_shared<Screen>();
        nav->pushViewController(screen, false);
        window->layoutIfNeeded();
        Application::shared().setDeviceOrientation(DeviceOrientation::LandscapeLeft);
        window->layoutIfNeeded();
        EXPECT_EQ(screen->parts[6]->frame(), (Rect{20, 210, 528, 44}));
        EXPECT_EQ(screen->parts[7]->frame(), (Rect{0, 0, 568, 256}));
        Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
        window->layoutIfNeeded();
        EXPECT_EQ(screen->parts[7]->frame(), (Rect{0, 0, 320, 504}));
        nav->popViewController(false);
        window->layoutIfNeeded();
    }

    // A stack made while turned places its screen for the turned window as it shows, before any layout pass: what
    // the screen reads of its bounds as it appears is the turned size.
    Application::shared().setDeviceOrientation(DeviceOrientation::LandscapeLeft);
    window->layoutIfNeeded();
    auto screen = std::make_shared<Screen>();
    show(NavigationController::withRoot(screen));
    EXPECT_EQ(screen->view()->frame(), (Rect{0, 64, 568, 256}));
    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
}

// Fault mended: an alert kept its box where it was centred when shown, so turned its buttons lay below the screen.
TEST_F(ControllersTest, AnAlertStaysInTheMiddleWhenTheDeviceTurns) {
    show(std::make_shared<ViewController>());
    auto alert = std::make_shared<AlertView>("乐途通", "已保存");
    alert->addButton("确定");
    ASSERT_TRUE(alert->show());
    for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait}) {
        Application::shared().setDeviceOrientation(orientation);
        window->layoutIfNeeded();
        const Rect box = alert->subviews().front()->frameInWindow();
        const Rect screen = window->bounds();
        EXPECT_NEAR(box.midX(), screen.midX(), 0.5);
        EXPECT_NEAR(box.midY(), screen.midY(), 0.5);
    }
    alert->dismissWithClickedButtonIndex(0, false);
}

// Fault mended: the loading indicator placed its text once, as it showed, so shown upright and then turned its text
// stayed where the upright middle was, below the low screen's foot (the firmware update's long message ran over the
// tab bar); shown turned and then upright, it stayed high at the left. It now lays its text out in the room it has
// after each turn, as it would have shown it there.
TEST_F(ControllersTest, TheLoadingIndicatorsTextStaysInTheMiddleWhenTheDeviceTurns) {
    show(std::make_shared<ViewController>());
    const std::string status = "正在升级固件,请稍候。升级过程中请不要离开此页面并保持手表在手机附近";
    for (const auto shownIn : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        Application::shared().setDeviceOrientation(shownIn);
        window->layoutIfNeeded();
        auto hud = ProgressHUD::shared();
        hud->showProgress(0.5, status, false);
        const Rect asShown = hud->subviews().front()->frameInWindow();
        for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait}) {
            Application::shared().setDeviceOrientation(orientation);
            window->layoutIfNeeded();
            const Rect text = hud->subviews().front()->frameInWindow();
            const Rect screen = window->bounds();
            EXPECT_NEAR(text.midX(), screen.midX(), 0.5) << screen.width();
            EXPECT_NEAR(text.y(), screen.midY(), 0.5) << screen.width();
            EXPECT_LE(text.maxY(), screen.maxY() - 49) << "above a tab bar, " << screen.width();
            if (orientation == shownIn) {
                EXPECT_EQ(text, asShown) << "as shown in this orientation";
            }
        }
        hud->dismiss();
    }
    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
}

// Fault mended: a toast placed its text once, as it showed, so a note shown upright and then turned (网络不给力，请稍后再试
// after 前一天, 设置默认地址成功！) stayed at three quarters of the upright height, below the low screen's foot, and one
// shown turned and then upright stayed high at the right. It now lays its text out for the room it has after each
// turn, as a toast shown there places it (its lines too: a long note takes the lines the low screen has room for).
TEST_F(ControllersTest, AToastIsLaidOutForTheWindowAfterEachTurn) {
    show(std::make_shared<ViewController>());
    const auto turn = [&](DeviceOrientation orientation) {
        Application::shared().setDeviceOrientation(orientation);
        window->layoutIfNeeded();
    };
    const auto textFrame = [](const std::shared_ptr<Toast>& toast) { return toast->subviews().front()->frameInWindow(); };
    std::string manyLines;
    for (int i = 0; i < 30; ++i) manyLines += "第" + std::to_string(i) + "行\n";
    for (const std::string& text : {std::string("网络不给力，请稍后再试"), manyLines}) {
        std::map<DeviceOrientation, Rect> shownThere;
        for (const auto orientation : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
            turn(orientation);
            auto toast = Toast::show(text, 1000);
            shownThere[orientation] = textFrame(toast);
            toast->dismiss();
        }
        ASSERT_NE(shownThere[DeviceOrientation::Portrait], shownThere[DeviceOrientation::LandscapeLeft]);
        for (const auto shownIn : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
            turn(shownIn);
            auto toast = Toast::show(text, 1000);
            for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait}) {
                turn(orientation);
                EXPECT_EQ(textFrame(toast), shownThere[orientation])
                    << text.substr(0, 12) << ": shown " << (shownIn == DeviceOrientation::Portrait ? "upright" : "turned")
                    << ", now " << window->bounds().width() << " wide";
            }
            toast->dismiss();
        }
    }
    turn(DeviceOrientation::Portrait);
}

}  // namespace
}  // namespace pf::ui::test
