/*
 * Shows a dot indicator at the foot of a navigation bar and shifts the bar's title while it runs.
 * A table in the environment maps each navigation controller to its indicator, so screens of one
 * stack share it. startAnimationTitle makes the indicator on first use and reuses it later;
 * stopAnimationTitle leaves it in the table. When the device turns, the indicator calls
 * gxUpdateFrame through its delegate, which discards it and, if it was running, starts a new one
 * at the new size.
 */
#include "app/Classes/Tools/GXTitleLoading.h"

#include "platform/foundation/environment.h"

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/AttachedValues.h"

#include "platform/foundation/weak.h"

namespace Townpass {

DotActivityIndicator::DotActivityIndicator(pf::ui::Rect frame, int dotStyle, pf::ui::Color dotColor,
                                           pf::ui::Size dotSize)
    : View(frame), style_(dotStyle), color_(dotColor), dotSize_(dotSize) {
    // The indicator lies over the navigation bar and must not take touches meant for it.
    setUserInteractionEnabled(false);
}

std::shared_ptr<DotActivityIndicator> DotActivityIndicator::make(pf::ui::Rect frame, int dotStyle,
                                                                 pf::ui::Color dotColor, pf::ui::Size dotSize) {
    // The subscription is made here rather than in the constructor because the weak callback needs
    // an indicator already owned by a shared_ptr.
    auto indicator = std::make_shared<DotActivityIndicator>(frame, dotStyle, dotColor, dotSize);
    indicator->orientationObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        pf::ui::kDeviceOrientationDidChangeNotification,
        pf::weakly(indicator, [](DotActivityIndicator& self, const pf::Notification&) { self.deviceOrientationDidChange(); }));
    return indicator;
}

void DotActivityIndicator::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void DotActivityIndicator::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped) setHidden(true);
}

void DotActivityIndicator::deviceOrientationDidChange() {
    // Once the delegate screen is gone the turn is ignored. Otherwise this call takes the
    // indicator itself off its bar and out of the table.
    if (auto screen = delegate()) GXTitleLoading::gxUpdateFrame(*screen);
}

void GXTitleLoadingManager::setDotColor(std::optional<pf::ui::Color> color) {
    std::lock_guard lock(mutex_);
    if (color) dotColor_ = color;
}

pf::ui::Color GXTitleLoadingManager::dotColorForLoadingDot() const {
    std::lock_guard lock(mutex_);
    // Black until a colour is set. The value is read when an indicator is made, so a later change
    // shows only on the next one made.
    return dotColor_.value_or(pf::ui::Color::black());
}

namespace GXTitleLoading {
namespace {

// The indicator attached to each navigation stack.
Townpass::AttachedValues<pf::ui::ViewController, std::shared_ptr<DotActivityIndicator>>& attached() {
    struct Slot {
        Townpass::AttachedValues<pf::ui::ViewController, std::shared_ptr<DotActivityIndicator>> value;
    };
    return pf::env().get<Slot>().value;
}

void setIndicator(pf::ui::NavigationController& nav, std::shared_ptr<DotActivityIndicator> indicator) {
    if (indicator)
        attached().at(nav) = std::move(indicator);
    else
        attached().erase(nav);
}

bool skipped(const pf::ui::ViewController& screen) {
    auto* behaviour = Townpass::screenBehaviour(screen);
    // A screen without a behaviour is not skipped.
    return behaviour && behaviour->skipsTitleLoading();
}

}  // namespace

std::shared_ptr<DotActivityIndicator> gxIndicatorView(const pf::ui::NavigationController& navigationController) {
    auto* indicator = attached().find(navigationController);
    return indicator ? *indicator : nullptr;
}

pf::ui::Rect indicatorFrame(const pf::ui::ViewController& screen) {
    auto nav = screen.navigationController();
    pf::ui::Rect bar = nav ? nav->navigationBar()->bounds() : pf::ui::Rect{};
    // For a bar 44 high, y is 44 - 8 - 5 = 31, so the dots span 31 to 39 and leave 5 below.
    // Without a navigation controller the bar counts as empty and y is -13; startAnimationTitle
    // returns before that can matter.
    return {bar.x(), bar.height() - kDotHeight - kDotBottomMargin, bar.width(), kDotHeight};
}

void startAnimationTitle(pf::ui::ViewController& screen) {
    if (skipped(screen)) return;
    auto nav = screen.navigationController();
    if (!nav) return;
    auto bar = nav->navigationBar();
    auto indicator = gxIndicatorView(*nav);
    if (!indicator) {
        auto& manager = pf::env().get<GXTitleLoadingManager>();
        indicator = DotActivityIndicator::make(indicatorFrame(screen), 2, manager.dotColorForLoadingDot(),
                                               pf::ui::Size{7, 7});
        setIndicator(*nav, indicator);
        indicator->setBackgroundColor(pf::ui::Color::clear());
        // stopAnimating then leaves the view's hidden state alone.
        indicator->hidesWhenStopped = false;
        // The indicator keeps only a weak reference, so the bar's subview does not keep the screen
        // alive.
        indicator->setDelegate(pf::retained(&screen));
    }
    // The bar rebuilds its own subviews on layout: put the indicator back when it was taken off.
    if (indicator->superview() != bar) bar->addSubview(indicator);
    bar->style().titleVerticalPositionAdjustment[0] = kTitleOffset;
    bar->setNeedsLayout();
    indicator->startAnimating();
}

// Starts are not counted: after two starts, one stop ends the animation for the whole stack. The
// title offset goes back to 0 even when no indicator was made.
void stopAnimationTitle(pf::ui::ViewController& screen) {
    if (skipped(screen)) return;
    auto nav = screen.navigationController();
    if (!nav) return;
    if (auto indicator = gxIndicatorView(*nav)) indicator->stopAnimating();
    auto bar = nav->navigationBar();
    bar->style().titleVerticalPositionAdjustment[0] = 0;
    bar->setNeedsLayout();
}

void gxUpdateFrame(pf::ui::ViewController& screen) {
    auto nav = screen.navigationController();
    if (!nav) return;
    auto indicator = gxIndicatorView(*nav);
    if (!indicator) return;
    // Read before the indicator is discarded, since its replacement begins as not animating.
    const bool wasAnimating = indicator->isAnimating();
    indicator->removeFromSuperview();
    // Must come before the restart: startAnimationTitle would otherwise find the old indicator and
    // put it back with its old frame. If the dots were not running, the next start makes the new
    // one.
    setIndicator(*nav, nullptr);
    if (wasAnimating) startAnimationTitle(screen);
}

bool isAnimating(const pf::ui::ViewController& screen) {
    auto nav = screen.navigationController();
    if (!nav) return false;
    auto indicator = gxIndicatorView(*nav);
    return indicator && indicator->isAnimating();
}

}  // namespace GXTitleLoading

}  // namespace Townpass
