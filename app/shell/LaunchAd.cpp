/*
 * Lays a full-screen advertisement over a view and takes it away again by timer, skip button or
 * tap. showAdAtPath checks the address, puts it in the environment's monitor, has showImageOnView
 * build the overlay, and runs the main loop until the monitor's imgLoaded flag is set. All three
 * ways out go through fadeOut, but only a tap on the advertisement posts the notification with the
 * monitor's item.
 */
#include "app/shell/LaunchAd.h"

#include "platform/foundation/environment.h"

#include <limits>

#include "app/shell/HomePageLinks.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/ui/animation.h"
#include "platform/ui/gestures.h"

namespace Townpass::shell {

using pf::ui::Rect;

namespace {


// Stops the overlay taking touches, fades it out in 0.25 s, then removes it (and runs `then`).
void fadeOut(const std::shared_ptr<pf::ui::View>& container, std::function<void()> then = {}) {
    // The closures below hold the overlay strongly, so it lives until the fade has ended.
    if (!container) return;
    container->setUserInteractionEnabled(false);
    pf::ui::animate(0.25, [container] { container->setAlpha(0); },
                    [container, then](bool) {
                        // Removal comes before `then`, so whoever hears the tap's notification
                        // finds the overlay already gone.
                        container->removeFromSuperview();
                        if (then) then();
                    });
}

}  // namespace

// A check of characters, not of structure: spaces, control characters and bytes outside ASCII are
// refused, so "a b" fails and "a%20b" passes.
bool FYLaunchAdMonitor::validatePath(const std::string& path) {
    if (path.empty()) return false;
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7f) return false;
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

FYLaunchAdMonitor& FYLaunchAdMonitor::defaultMonitor() { return pf::env().get<FYLaunchAdMonitor>(); }

void FYLaunchAdMonitor::showAdAtPath(const std::string& path, const pf::ui::ViewPtr& onView, double timeInterval,
                                     const pf::Dict& detailParameters) {
    if (!validatePath(path)) return;
    auto& monitor = FYLaunchAdMonitor::defaultMonitor();
    // Must come before showImageOnView, which takes the address from the monitor and not from an
    // argument.
    monitor.loadImageAtPath(path);
    showImageOnView(onView, timeInterval);
    (void)pf::RunLoop::main().spinUntil([&monitor] { return monitor.imgLoaded; });
    // The item is kept only once the picture is there: a tap while it still loads announces no item, so no link
    // follows.
    monitor.detailParam = detailParameters;
}

// Builds and schedules in one go without waiting for the picture. With a null view the overlay is
// only returned, not shown.
std::shared_ptr<pf::ui::View> FYLaunchAdMonitor::showImageOnView(const pf::ui::ViewPtr& view, double forTime) {
    const auto screen = pf::ui::Application::shared().screenSize();
    pf::log("screen size:{{0, 0}, {" + std::to_string(static_cast<long>(screen.width)) + ", " +
            std::to_string(static_cast<long>(screen.height)) + "}}");
    auto container = std::make_shared<pf::ui::View>(Rect{0, 0, screen.width, screen.height});
    container->setBackgroundColor(pf::ui::Color::white());

    auto image = std::make_shared<pf::ui::ImageView>(Rect{0, 0, screen.width, screen.height});
    image->setContentMode(2);  // scale to fill
    image->setClipsToBounds(true);
    auto spinner = std::make_shared<pf::ui::ActivityIndicatorView>(pf::ui::ActivityIndicatorView::Style::Gray);
    spinner->setCenter({screen.width / 2, screen.height / 2});
    image->addSubview(spinner);
    spinner->startAnimating();
    // Held weakly because the load may outlast the overlay and its spinner.
    auto stopSpinner = pf::weakly(spinner, [](pf::ui::ActivityIndicatorView& s) { s.stopAnimating(); });
    // The flag is set after a failed load too; otherwise the wait in showAdAtPath would not end
    // when the picture cannot be had.
    HomeLinks::setImageWithUrlString(image, FYLaunchAdMonitor::defaultMonitor().path, [stopSpinner](bool) {
        stopSpinner();
        FYLaunchAdMonitor::defaultMonitor().imgLoaded = true;
    });
    container->addSubview(image);
    if (view) {
        view->addSubview(container);
        view->bringSubviewToFront(container);
    }

    // On a 375 by 667 screen the button starts at (305, 597), which leaves 10 points to its right
    // and 40 below it.
    auto skip = std::make_shared<pf::ui::Button>(Rect{screen.width - 70, screen.height - 70, 60, 30});
    skip->setTitle(std::string(kSkipAdTitle));
    skip->setTitleColor(pf::ui::Color::white());
    skip->setTitleColor(pf::ui::Color::gray(), pf::ui::ControlState::Highlighted);
    skip->setFont(pf::ui::Font::system(13));
    skip->layer().borderColor = pf::ui::Color::white();
    skip->layer().borderWidth = 1;
    skip->layer().cornerRadius = 3;
    // skipAd fades the button's superview, so the button has to be a direct child of the overlay.
    skip->addAction([](pf::ui::Control& b) { skipAd(b); });
    container->addSubview(skip);

    // The overlay owns this recognizer, so a strong reference back to it would keep both alive for
    // good.
    container->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakly(container, [](pf::ui::View& ad, pf::ui::GestureRecognizer&) { showAdDetail(pf::retained(&ad)); })));
    // The time counts from here, not from the picture's arrival, so a slow load shortens how long
    // the picture is seen. If the overlay has been freed by then, the task does nothing.
    FYLaunchAdMonitor::defaultMonitor().removal = pf::RunLoop::main().after(
        pf::Seconds(forTime), pf::weakly(container, [](pf::ui::View& ad) { fadeOut(pf::retained(&ad)); }),
        "launch ad removal");
    return container;
}

void FYLaunchAdMonitor::skipAd(pf::ui::Control& button) { fadeOut(button.superview()); }

// fadeOut turns interaction off at once, so a second tap during the 0.25 s fade stops here and is
// not announced again.
void FYLaunchAdMonitor::showAdDetail(const std::shared_ptr<pf::ui::View>& container) {
    if (!container || !container->isUserInteractionEnabled()) return;
    fadeOut(container, [] {
        // The item is read when the fade has ended, not at the moment of the tap.
        auto& monitor = FYLaunchAdMonitor::defaultMonitor();
        pf::NotificationCenter::defaultCenter().post(kShowLaunchAdDetailNotification, &monitor, monitor.detailParam);
    });
}

}  // namespace Townpass::shell
