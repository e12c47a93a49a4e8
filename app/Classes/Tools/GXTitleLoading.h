// The three loading dots under a screen's navigation-bar title, shown while the screen's requests run. One dot
// indicator per navigation stack, kept on its bar once made; screens that skip the title loading
// (ScreenBehaviour::skipsTitleLoading) neither start nor stop it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// A row of fading dots (the indicator under the title).
class DotActivityIndicator : public pf::ui::View {
public:
    DotActivityIndicator(pf::ui::Rect frame, int dotStyle, pf::ui::Color dotColor, pf::ui::Size dotSize);
    // An indicator that follows the device's turns (deviceOrientationDidChange) while it exists.
    static std::shared_ptr<DotActivityIndicator> make(pf::ui::Rect frame, int dotStyle, pf::ui::Color dotColor,
                                                      pf::ui::Size dotSize);

    int dotStyle() const { return style_; }
    pf::ui::Color dotColor() const { return color_; }
    pf::ui::Size dotSize() const { return dotSize_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped = true;

    // The screen told when the device turns (held weakly).
    std::shared_ptr<pf::ui::ViewController> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<pf::ui::ViewController>& d) { delegate_ = d; }
    // The device turned: the delegate rebuilds the indicator for the new bar size (gxUpdateFrame).
    void deviceOrientationDidChange();

private:
    int style_;
    pf::ui::Color color_;
    pf::ui::Size dotSize_;
    bool animating_ = false;
    std::weak_ptr<pf::ui::ViewController> delegate_;
    pf::Subscription orientationObserver_;
};

// The dots' colour, an environment service: `pf::env().get<GXTitleLoadingManager>()`.
class GXTitleLoadingManager {
public:
    // A null colour keeps the previous one.
    void setDotColor(std::optional<pf::ui::Color> color);
    pf::ui::Color dotColorForLoadingDot() const;

private:
    mutable std::mutex mutex_;
    std::optional<pf::ui::Color> dotColor_;
};

namespace GXTitleLoading {

inline constexpr double kDotHeight = 8;
inline constexpr double kDotBottomMargin = 5;
inline constexpr double kTitleOffset = -8;

// The navigation stack's indicator, or null.
std::shared_ptr<DotActivityIndicator> gxIndicatorView(const pf::ui::NavigationController& navigationController);
// (bar x, bar height - 8 - 5, bar width, 8) in the bar of the screen's navigation stack.
pf::ui::Rect indicatorFrame(const pf::ui::ViewController& screen);
// Start and stop the dots of the screen's navigation stack (nothing without one, or for a screen that skips them).
void startAnimationTitle(pf::ui::ViewController& screen);
void stopAnimationTitle(pf::ui::ViewController& screen);
// Rebuilds the stack's indicator for the current bar size, running again when it ran.
void gxUpdateFrame(pf::ui::ViewController& screen);
// Whether the dots of the screen's navigation stack are running.
bool isAnimating(const pf::ui::ViewController& screen);

}  // namespace GXTitleLoading

}  // namespace Townpass
