// The monkey's check of a way back, as a person looks for one: a page whose scrolling hid its navigation bar (My
// cards on a small screen) was called a screen with no way back, where a person scrolls back up and finds the bar
// and its back item again. A screen that has none at any scroll position is still called one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "sim/monkey.h"
#include "sim/runner.h"
#include "support/test_environment.h"

namespace {

// The seed on which the monkey found the content never told it appears (before the side menu's mend).
constexpr std::uint32_t kModuleSeed = 1;

// A tall page that hides its stack's bar once scrolled more than 22 points, and shows it again above that.
class HidesBarWhenScrolled : public pf::ui::ViewController {
public:
    explicit HidesBarWhenScrolled(bool showsBarAgain) : showsBarAgain_(showsBarAgain) {}
    void viewDidLoad() override {
        auto scroll = std::make_shared<pf::ui::ScrollView>(view()->bounds());
        scroll->setContentSize({view()->bounds().width(), view()->bounds().height() * 4});
        scroll->setOnScroll([this](pf::ui::ScrollView& s) {
            if (auto nav = navigationController(); nav && (showsBarAgain_ || s.contentOffset().y > 22))
                nav->setNavigationBarHidden(s.contentOffset().y > 22, false);
        });
        view()->addSubview(scroll);
    }

private:
    bool showsBarAgain_;
};

struct Scrolled {
    testing_support::TestEnvironment environment;
    std::shared_ptr<pf::ui::Window> window = std::make_shared<pf::ui::Window>();
    std::shared_ptr<pf::ui::NavigationController> nav;
    std::ostringstream out;
    std::vector<std::string> replay;

    // The page pushed on a stack of its own (no tab bar) and scrolled down by a finger until its bar has gone.
    explicit Scrolled(bool showsBarAgain) {
        nav = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(std::make_shared<HidesBarWhenScrolled>(showsBarAgain), false);
        environment.loop().runUntilIdle();
        for (int i = 0; i < 3; ++i) (void)pf::ui::Driver().scroll("", pf::ui::Driver::Scroll::Down);
        environment.loop().runUntilIdle();
    }
};

TEST(MonkeyWayBack, APageWhoseScrollingHidItsBarIsScrolledBackBeforeItIsCalledATrap) {
    Scrolled page(/*showsBarAgain=*/true);
    ASSERT_TRUE(page.nav->isNavigationBarHidden());
    sim::Runner runner(page.environment.loop(), page.out, 5.0);
    const auto found = sim::findWayBack(runner, page.out, &page.replay);
    EXPECT_TRUE(found) << found.error().message;
    EXPECT_FALSE(page.nav->isNavigationBarHidden());
    ASSERT_FALSE(page.replay.empty());
    EXPECT_EQ(page.replay.front(), "scroll up") << "each stroke is printed as the command that replays it";
    EXPECT_NE(page.out.str().find("scroll up\n"), std::string::npos) << page.out.str();
}

TEST(MonkeyWayBack, APageWithNoWayBackAtItsTopIsStillATrap) {
    Scrolled page(/*showsBarAgain=*/false);
    ASSERT_TRUE(page.nav->isNavigationBarHidden());
    sim::Runner runner(page.environment.loop(), page.out, 5.0);
    const auto found = sim::findWayBack(runner, page.out, &page.replay);
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().message.find("no way back"), std::string::npos) << found.error().message;
    EXPECT_LE(page.replay.size(), static_cast<std::size_t>(sim::kScrollsBack));
}

// Quick fingers on a small module like the band's: a side menu pushed on a tab's stack, whose content pushes a page
// above it, and whose menu (菜单) makes a new content (主页). Back from the page and 菜单 → 主页 while the pop still
// runs left the new content never told it appears (so it loaded nothing and said nothing): the monkey finds it on
// this fixture's seed by its check of the screen in front, and after the mend of the side menu finds nothing.
class Content : public pf::ui::ViewController {
public:
    explicit Content(std::weak_ptr<pf::ui::NavigationController> stack) : stack_(std::move(stack)) {}
    void viewDidLoad() override {
        auto next = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, 120, 200, 44});
        next->setTitle("日明细数据");
        next->addAction([stack = stack_](pf::ui::Control&) {
            if (auto s = stack.lock()) s->pushViewController(std::make_shared<pf::ui::ViewController>(), true);
        });
        view()->addSubview(next);
    }

private:
    std::weak_ptr<pf::ui::NavigationController> stack_;
};

struct Module {
    testing_support::TestEnvironment environment;
    std::shared_ptr<pf::ui::Window> window = std::make_shared<pf::ui::Window>();
    std::ostringstream out;

    Module() {
        auto first = std::make_shared<pf::ui::ViewController>();
        auto stack = pf::ui::NavigationController::withRoot(first);
        const std::weak_ptr<pf::ui::NavigationController> weakStack = stack;
        auto menu = std::make_shared<pf::ui::ViewController>();
        auto side = pf::ui::SideMenuController::make(std::make_shared<Content>(weakStack), menu);
        const std::weak_ptr<pf::ui::SideMenuController> weakSide = side;
        auto home = std::make_shared<pf::ui::Button>(pf::ui::Rect{200, 120, 100, 44});
        home->setTitle("主页");
        home->addAction([weakSide, weakStack](pf::ui::Control&) {
            if (auto s = weakSide.lock()) {
                s->setContentViewController(std::make_shared<Content>(weakStack), true);
                s->hideMenuViewController(true);
            }
        });
        menu->view()->addSubview(home);
        auto open = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 44, 44});
        open->setAccessibilityLabel("菜单");
        open->addAction([weakSide](pf::ui::Control&) {
            if (auto s = weakSide.lock()) s->presentMenuViewController(true);
        });
        side->navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withCustomView(open));
        auto enter = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, 120, 200, 44});
        enter->setTitle("智能手表");
        enter->addAction([weakStack, side](pf::ui::Control&) {
            if (auto s = weakStack.lock()) s->pushViewController(side, true);
        });
        first->view()->addSubview(enter);
        auto tabs = std::make_shared<pf::ui::TabBarController>();
        first->setTitle("首页");
        auto other = std::make_shared<pf::ui::ViewController>();
        other->setTitle("个人中心");
        tabs->setViewControllers({stack, other});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        environment.loop().runUntilIdle();
    }

    pf::Result<void> monkey(std::uint32_t seed) {
        sim::Runner runner(environment.loop(), out, 5.0);
        return sim::runMonkey(runner, out, {.events = 150, .seed = seed, .taskBound = 5.0});
    }
};

TEST(MonkeyQuickFingers, ChoosingTheMenusPageWhileABackRunsLeavesItShownAndLoaded) {
    Module module;
    const auto run = module.monkey(kModuleSeed);
    EXPECT_TRUE(run) << (run ? std::string() : run.error().message) << "\n" << module.out.str();
}

// Quick fingers on a page that pulls as the band's main page does: it pulls as it appears (a synchronisation that
// ends 2 s later and tells it, heard only while the page shows) and its 日明细数据 pushes a page. Pushed again while a
// back ran, the page began its pull as it appeared and stopped listening as it went, and its header stayed refreshing
// for good: the monkey finds it on this fixture's seed by its check of what a screen started. The page that ends its
// pull as it goes (and pulls anew when it shows again) is found sound on the same seed.
class Pulling : public pf::ui::ViewController {
public:
    explicit Pulling(bool endsPullAsItGoes) : endsPullAsItGoes_(endsPullAsItGoes) {}
    void loadView() override {
        auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 400});
        header_ = std::make_shared<pf::ui::RefreshHeader>(pf::weakly(this, [](Pulling& self) { self.pulled(); }));
        header_->setTitle("正在刷新数据...", pf::ui::RefreshState::Refreshing);
        table->setRefreshHeader(header_);
        auto next = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, 120, 200, 44});
        next->setTitle("日明细数据");
        next->addAction(pf::weakly(this, [](Pulling& self, pf::ui::Control&) {
            if (auto nav = self.navigationController()) nav->pushViewController(std::make_shared<pf::ui::ViewController>(), true);
        }));
        table->addSubview(next);
        setView(table);
    }
    void viewWillAppear(bool animated) override {
        pf::ui::ViewController::viewWillAppear(animated);
        listening_ = true;
    }
    void viewDidAppear(bool animated) override {
        pf::ui::ViewController::viewDidAppear(animated);
        header_->beginRefreshing();
    }
    void viewWillDisappear(bool animated) override {
        pf::ui::ViewController::viewWillDisappear(animated);
        listening_ = false;
        if (endsPullAsItGoes_) header_->endRefreshing();
    }

private:
    void pulled() {
        synced_ = pf::RunLoop::main().after(std::chrono::seconds(2), pf::weakly(this, [](Pulling& self) {
            if (self.listening_) self.header_->endRefreshing();
        }));
    }
    bool endsPullAsItGoes_;
    bool listening_ = false;
    std::shared_ptr<pf::ui::RefreshHeader> header_;
    pf::ScheduledTask synced_;
};

constexpr std::uint32_t kPullSeed = 1;

pf::Result<void> monkeyOnPullingPage(bool endsPullAsItGoes, std::ostringstream& out) {
    testing_support::TestEnvironment environment;
    auto window = std::make_shared<pf::ui::Window>();
    auto first = std::make_shared<Pulling>(endsPullAsItGoes);
    first->setTitle("首页");
    auto other = std::make_shared<pf::ui::ViewController>();
    other->setTitle("个人中心");
    auto tabs = std::make_shared<pf::ui::TabBarController>();
    tabs->setViewControllers({pf::ui::NavigationController::withRoot(first), other});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    environment.loop().runUntilIdle();
    sim::Runner runner(environment.loop(), out, 5.0);
    return sim::runMonkey(runner, out, {.events = 300, .seed = kPullSeed, .taskBound = 5.0});
}

TEST(MonkeyQuickFingers, FindsAPullLeftRefreshingByAPagePushedWhileABackRan) {
    std::ostringstream out;
    const auto run = monkeyOnPullingPage(/*endsPullAsItGoes=*/false, out);
    ASSERT_FALSE(run) << out.str();
    EXPECT_NE(run.error().message.find("the pull's indicator \"正在刷新数据...\" has shown for"), std::string::npos)
        << run.error().message;
    std::ostringstream sound;
    const auto mended = monkeyOnPullingPage(/*endsPullAsItGoes=*/true, sound);
    EXPECT_TRUE(mended) << (mended ? std::string() : mended.error().message) << "\n" << sound.str();
}

}  // namespace
