// The fixture of every screen test: the application in its own environment with the server road to the loopback
// servers (support/app_fixture.h, over support/environment_fixture.h), the screen hooks installed and a key
// window; a test opens its screen, drives it by what the user sees (tap, type), lets it settle (settle()), and
// checks what the screen shows (shows, alertText) and what the server received (lastSent). The band rig is
// there for band tests (band(), support/band_rig.h). A feature's own fixture derives from this one and adds only
// what the feature needs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "platform/foundation/result.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"
#include "support/app_fixture.h"

namespace testing_support {

class FeatureScreenFixture : public AppFixture {
protected:
    using AppFixture::AppFixture;

    void SetUp() override {
        AppFixture::SetUp();
        Townpass::installScreenHooks();
        window_ = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 568});
        window_->makeKeyAndVisible();
    }

    // Shows `root` as the window's root screen.
    void show(const pf::ui::ViewControllerPtr& root) {
        window_->setRootViewController(root);
        loop_->runUntilIdle();
    }

    // Shows a navigation stack over a plain root screen (stackRoot_, nav_), where `open` pushes a feature's screens.
    void showStack() {
        stackRoot_ = std::make_shared<pf::ui::ViewController>();
        nav_ = pf::ui::NavigationController::withRoot(stackRoot_);
        show(nav_);
    }
    // Pushes the screen its route makes from `input` onto the stack of showStack() and lets it appear; null when no
    // route makes it.
    template <class T>
    std::shared_ptr<T> open(Townpass::InputOf<T> input = {}) {
        auto screen = Townpass::routes().make<T>(std::move(input));
        if (!screen) return nullptr;
        nav_->pushViewController(screen, false);
        settle();
        return screen;
    }

    // What the user does, through the platform's touch driver on the key window (the simulator's driver): a tap
    // on what shows `text` (a title, a text, a placeholder, a cell's text), typing into the field that shows
    // `field` (its text first cleared). What the touch set off that is due now runs; the driver's refusal (absent,
    // hidden, disabled or covered) is the result.
    pf::Result<void> tap(const std::string& text) {
        auto done = pf::ui::Driver().tap(text);
        loop_->runUntilIdle();
        return done;
    }
    pf::Result<void> type(const std::string& field, const std::string& text) {
        auto done = pf::ui::Driver().type(field, text, true);
        loop_->runUntilIdle();
        return done;
    }
    // A swipe on what shows `text`: on a table, down pulls its refresh header and up its footer (refused when the
    // footer says there is no more); a carousel or pager turns.
    pf::Result<void> swipe(const std::string& text, pf::ui::SwipeDirection direction) {
        auto done = pf::ui::Driver().swipe(text, direction);
        loop_->runUntilIdle();
        return done;
    }
    // A tap on the button `button` of the front alert; an alert without it, or none, fails the test.
    void tapAlert(const std::string& button) {
        auto done = pf::ui::Driver().tapAlertButton(button);
        loop_->runUntilIdle();
        ASSERT_TRUE(done) << done.error().message;
    }

    // What the screen shows, one line per element (the driver's description), and whether it shows `text`.
    static std::string screenText() { return pf::ui::Driver().describe(); }
    static bool shows(const std::string& text) { return screenText().find(text) != std::string::npos; }
    // The message of the front alert now on screen ("" when none).
    static std::string alertText() {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->message();
    }
    static std::size_t alertCount() { return pf::ui::AlertView::visibleAlerts().size(); }
    static std::vector<std::string> toastTexts() {
        std::vector<std::string> out;
        for (auto& t : pf::ui::Toast::visibleToasts()) out.push_back(t->text());
        return out;
    }
    static void dismissAlerts() {
        for (auto& a : pf::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
    }

    // The view on screen named `name` (its accessibility identifier, text or title), as a V; null when none shows.
    template <class V = pf::ui::View>
    static std::shared_ptr<V> shown(const std::string& name) {
        auto found = pf::ui::Driver().find(name);
        return found ? std::dynamic_pointer_cast<V>(found.value()) : nullptr;
    }
    // The text of the label, field or button named `name` ("" when none shows).
    static std::string textOf(const std::string& name) {
        auto view = shown(name);
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(view)) return label->text();
        if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(view)) return field->text();
        if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(view)) return button->currentTitle();
        return {};
    }
    // The first view under `root` (itself included) named `identifier`, as a V; null when none.
    template <class V = pf::ui::View>
    static std::shared_ptr<V> namedIn(const pf::ui::ViewPtr& root, const std::string& identifier) {
        if (!root) return nullptr;
        if (root->accessibilityIdentifier() == identifier) return std::dynamic_pointer_cast<V>(root);
        for (const auto& sub : root->subviews())
            if (auto found = namedIn<V>(sub, identifier)) return found;
        return nullptr;
    }

    // The device turned to `orientation` (the screen's sides swap between portrait and landscape), what that set off
    // settled and the window laid out as the next frame drawn would: the screen's size now.
    pf::ui::Size turn(pf::ui::DeviceOrientation orientation) {
        pf::ui::Application::shared().setDeviceOrientation(orientation);
        settle();
        window_->layoutIfNeeded();
        return pf::ui::Application::shared().screenSize();
    }

    // A control that the turned screen leaves below its foot and that scrolling to `name` (its title or outlet) brings
    // up whole: fails the test where it was in reach already, or stays out of it.
    void expectReachedByScrolling(const pf::ui::View& control, const std::string& name) {
        const double foot = pf::ui::Application::shared().screenSize().height;
        EXPECT_GT(control.frameInWindow().maxY(), foot) << name << ": below the turned screen, until scrolled to";
        auto scrolled = pf::ui::Driver().scrollTo(name);
        ASSERT_TRUE(scrolled) << name << ": " << scrolled.error().message;
        EXPECT_LE(control.frameInWindow().maxY(), foot) << name << ": whole, once scrolled to";
    }

    std::shared_ptr<pf::ui::Window> window_;
    pf::ui::ViewControllerPtr stackRoot_;
    std::shared_ptr<pf::ui::NavigationController> nav_;
};

}  // namespace testing_support
