// The walk to the screen the user sees: tab bars, navigation stacks, presentations and the side menu.
#include <gtest/gtest.h>

#include "app/Classes/Common/ScreenHooks.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/environment.h"
#include "platform/ui/view_controller.h"
#include "support/feature_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;

namespace {

class CurrentScreen : public testing_support::FeatureScreenFixture {};

TEST_F(CurrentScreen, WalksTabsStacksPresentationsAndTheSideMenu) {
    auto& delegate = AppDelegate::sharedAppdelegate();
    // The delegate is shared by the whole process, so the window lent to it here is taken back at
    // the end of the test.
    delegate.window = window_;
    auto home = std::make_shared<pf::ui::ViewController>();
    auto pushed = std::make_shared<pf::ui::ViewController>();
    auto tabs = std::make_shared<pf::ui::TabBarController>();
    auto nav = pf::ui::NavigationController::withRoot(home);
    tabs->setViewControllers({std::make_shared<pf::ui::ViewController>(), nav});
    // The stack sits in the second tab, so a walk that took the first tab instead of the selected
    // one would miss it.
    tabs->setSelectedIndex(1);
    show(tabs);
    nav->pushViewController(pushed, false);
    // Stores a screen that is already covered by the pushed one, so returning it would be visibly
    // wrong.
    delegate.setCurrentVC(home);
    EXPECT_EQ(delegate.getCurrentVC(), pushed) << "a stored screen is never returned";
    EXPECT_EQ(delegate.currentVC(), pushed);

    auto modal = std::make_shared<pf::ui::ViewController>();
    ASSERT_TRUE(pushed->presentViewController(modal, false).ok());
    loop_->runUntilIdle();
    EXPECT_EQ(delegate.getCurrentVC(), modal);
    // A presented screen whose view has left the window is dismissed; its presenter is the answer.
    modal->view()->removeFromSuperview();
    // The walk can start from a given screen, and asking has a side effect: it starts the
    // dismissal, which is checked only after the loop has run.
    EXPECT_EQ(delegate.topViewController(pushed), pushed);
    loop_->runUntilIdle();
    EXPECT_FALSE(pushed->presentedViewController());

    auto content = std::make_shared<pf::ui::ViewController>();
    auto band = pf::ui::SideMenuController::make(pf::ui::NavigationController::withRoot(content),
                                                 std::make_shared<pf::ui::ViewController>());
    show(band);
    // The walk goes through the side menu to its main side and down that stack, not to the menu's
    // own screen.
    EXPECT_EQ(delegate.getCurrentVC(), content);
    EXPECT_EQ(Townpass::currentScreen(), content);
    delegate.window.reset();
}

}  // namespace
