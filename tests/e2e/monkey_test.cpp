// The monkey's check of a way back, as a person looks for one: a page whose scrolling hid its navigation bar (My
// cards on a small screen) was called a screen with no way back, where a person scrolls back up and finds the bar
// and its back item again. A screen that has none at any scroll position is still called one.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/view_controller.h"
#include "sim/monkey.h"
#include "sim/runner.h"
#include "support/test_environment.h"

namespace {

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

}  // namespace
