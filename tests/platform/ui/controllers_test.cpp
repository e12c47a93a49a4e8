#include "ui_fixture.h"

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
        bool shouldPerformSegue(const std::string&, const SegueSender&) override { return allow; }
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
    ASSERT_TRUE(src->triggerSegue("gotoDetail"));  // refused by shouldPerformSegue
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

}  // namespace
}  // namespace pf::ui::test
