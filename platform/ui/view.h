// Views, their layers, windows and the application object.
//
// Everything here lives on the main run loop. A view holds its subviews; its
// superview is a weak link. Geometry follows the usual convention: `frame` is in
// the superview's coordinates, `bounds` in the view's own (its origin is the
// scroll offset of scrolling views); the transform does not change `frame` here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/foundation/type_name.h"
#include "platform/graphics/path.h"
#include "platform/ui/geometry.h"

namespace pf::gfx {
class Canvas;
}

namespace pf {
class ScheduledTasks;
}

namespace pf::ui {

// What the screen shows changed, or may have: every setter of a view, window, control or the application, and
// whatever else changes what they show (subviews added or removed, rows reloaded, a responder changed, a picture
// provided), counts one change here. Whoever keeps what they drew of the screen (the touch driver's description)
// draws again only after a change. The count is the process's, not a view's: a change anywhere counts, whether it
// shows or not. The layer's fields change through `View::layer()`, which counts as a change too.
void screenChanged();
std::uint64_t screenChanges();

class View;
class Window;
class ViewController;
class GestureRecognizer;
using ViewPtr = std::shared_ptr<View>;

// A recorded animation or transition (nothing is drawn; tests and the driver read these).
struct LayerAnimation {
    std::string key;
    std::string type;     // "opacity", "transform", a transition type name ("push", "cube", "flip"...)
    std::string subtype;  // "fromTop", "fromLeft"...
    std::string timing;   // "easeIn", "easeOut", "easeInEaseOut", "linear", "default"
    double duration = 0;
    bool autoreverses = false;
    Rect rect;  // the rectangle a genie effect goes into or comes out of; empty for the others
};

struct Shadow {
    Color color = Color::black();
    double opacity = 0;
    Size offset{0, -3};
    double radius = 3;
};

// A shape on a layer: a rectangle of the layer's coordinates with some of its corners rounded (the bits of
// gfx::Path::kTopLeft ...), filled and stroked. As a layer's mask it cuts the view to its shape; among a layer's
// sublayers it is drawn over the view's content and subviews, its stroke inside its outline.
struct ShapeLayer {
    Rect frame;
    unsigned corners = gfx::Path::kAllCorners;
    double radius = 0;
    double lineWidth = 0;
    std::optional<Color> strokeColor;
    Color fillColor = Color::clear();
    // The shape of the view's outline: drawn on the view's bounds as they are, whatever `frame` says.
    bool fitsBounds = false;

    // Its outline on a layer whose bounds are `bounds`.
    gfx::Path path(const Rect& bounds) const {
        return gfx::Path().addRoundedRect(fitsBounds ? bounds : frame, radius, corners);
    }
};

class Layer {
public:
    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Shadow shadow;
    // The shape the shadow is cast from, in the layer's coordinates; none: the layer's own shape.
    std::optional<gfx::Path> shadowPath;
    bool shouldRasterize = false;
    double zPosition = 0;
    // What of the view shows: its shape, none for all of it.
    std::shared_ptr<ShapeLayer> mask;
    // Shapes drawn over the view (a stroked rounded border), in order.
    std::vector<std::shared_ptr<ShapeLayer>> sublayers;
    void addSublayer(std::shared_ptr<ShapeLayer> shape);
    void removeSublayer(const std::shared_ptr<ShapeLayer>& shape);
    bool holds(const std::shared_ptr<ShapeLayer>& shape) const;

    void addAnimation(LayerAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const LayerAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // Every animation ever added, in order (removal does not erase the history).
    const std::vector<LayerAnimation>& history() const { return history_; }

private:
    std::vector<LayerAnimation> animations_;
    std::vector<LayerAnimation> history_;
};

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <class T = View, class... A>
    static std::shared_ptr<T> make(A&&... args) {
        return std::make_shared<T>(std::forward<A>(args)...);
    }

    // Geometry.
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    Point center() const { return frame_.center(); }
    void setCenter(Point c);
    Transform transform() const { return transform_; }
    void setTransform(Transform t) { screenChanged(); transform_ = t; }
    // A rectangle of this view's coordinates in the window's (or the root view's) coordinates.
    Rect convertToWindow(Rect r) const;
    Rect frameInWindow() const { return convertToWindow(bounds_); }

    // Appearance.
    double alpha() const { return alpha_; }
    void setAlpha(double a) { screenChanged(); alpha_ = a; }
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h) { screenChanged(); hidden_ = h; }
    // A plain background colour, or none (also while the background is a pattern).
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> c) {
        screenChanged();
        background_ = c;
        pattern_ = nullptr;
    }
    // A background colour that is a pattern: the image repeated from the view's top left corner.
    Image backgroundPatternImage() const { return pattern_; }
    void setBackgroundPatternImage(Image image) {
        screenChanged();
        pattern_ = std::move(image);
        background_ = std::nullopt;
    }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { screenChanged(); tint_ = c; }
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool c) { screenChanged(); clips_ = c; }
    int contentMode() const { return contentMode_; }
    void setContentMode(int m) { screenChanged(); contentMode_ = m; }
    Layer& layer() {
        screenChanged();
        return layer_;
    }
    const Layer& layer() const { return layer_; }

    // Identity.
    long tag() const { return tag_; }
    void setTag(long t) { screenChanged(); tag_ = t; }
    const std::string& accessibilityIdentifier() const { return accessibilityId_; }
    void setAccessibilityIdentifier(std::string id) { screenChanged(); accessibilityId_ = std::move(id); }
    // What the view means to a person, for a control that shows no text of its own (a picture-only button:
    // "消息", "个人中心"); the touch driver names and finds the view by it.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { screenChanged(); accessibilityLabel_ = std::move(label); }
    // The view's own class, as its type says ("TableView", "HWNetReloader"); nothing to override.
    std::string className() const { return pf::unqualifiedTypeName(typeid(*this)); }

    // Hierarchy.
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
    void addSubview(const ViewPtr& v);
    void insertSubview(const ViewPtr& v, std::size_t index);
    void insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling);
    void insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const ViewPtr& v);
    void sendSubviewToBack(const ViewPtr& v);
    bool isDescendantOf(const View* ancestor) const;
    // This view or the first descendant (depth first, in subview order) with the tag.
    ViewPtr viewWithTag(long tag);
    // The window this view is in, or null.
    std::shared_ptr<Window> window() const;
    // Hidden or transparent itself or through an ancestor, or not in a window.
    bool isEffectivelyHidden() const;

    // Interaction.
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { screenChanged(); interaction_ = e; }
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // Layout.
    virtual void layoutSubviews() {}
    void setNeedsLayout() { screenChanged(); needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    // Lays this view out when it needs it, then its subviews.
    void layoutIfNeeded();
    // Whether a change of this view's size carries its subviews along (see resizeSubviews); a screen's root view
    // does, since screens lay themselves out once, at the size they are made.
    bool resizesSubviews() const { return resizesSubviews_; }
    void setResizesSubviews(bool r) { screenChanged(); resizesSubviews_ = r; }
    virtual Size sizeThatFits(Size size) const { return frame_.size; }
    void sizeToFit();
    void setNeedsDisplay() { screenChanged(); ++displayCount_; }
    int displayRequests() const { return displayCount_; }
    // What a view of its own kind draws itself (a chart, a doodle, a composed picture), in its own coordinates
    // (its bounds), over its background and under its subviews. The renderer calls it; the default draws nothing.
    virtual void draw(gfx::Canvas& canvas) const {}

    // Set by the view controller whose root view this is.
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
    void setViewController(const std::weak_ptr<ViewController>& vc) { screenChanged(); controller_ = vc; }

    // Delayed work that belongs to the view: `fn` runs on the main loop once `delay` has passed, unless the view
    // has gone by then (the view keeps the task, and cancels it when it goes).
    void runAfter(std::chrono::duration<double> delay, std::function<void()> fn, std::string label = {});

protected:
    // Where a new subview goes; windows keep their overlays on top.
    virtual std::size_t indexForNewSubview(const View& v) const { return subviews_.size(); }
    virtual void didAddSubview(const ViewPtr&) {}
    virtual void willRemoveSubview(const ViewPtr&) {}
    virtual void boundsDidChange() {}
    int overlayLevel_ = 0;  // windows: 0 content, higher values stay above
    friend class Window;

private:
    void detach(View* v);
    Rect frame_;
    Rect bounds_;
    Transform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> background_;
    Image pattern_;
    std::optional<Color> tint_;
    bool clips_ = false;
    int contentMode_ = 0;
    Layer layer_;
    long tag_ = 0;
    std::string accessibilityId_;
    std::string accessibilityLabel_;
    std::vector<ViewPtr> subviews_;
    View* superview_ = nullptr;  // the parent owns this view; it clears the link when it goes
    bool interaction_ = true;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    bool needsLayout_ = true;
    bool resizesSubviews_ = false;
    // Where resizeSubviews placed this view along each axis (x, y) in a container of each length it had while the
    // view stayed where it was carried (the first: where it lay before), and where it placed it last.
    struct Carried {
        struct At {
            double start = 0, length = 0, within = 0;
        };
        std::vector<At> at;
        double placedStart = 0, placedLength = 0;
    };
    std::optional<Carried> carried_[2];
    static void resizeAlong(View& view, Size old, bool down);
    friend void resizeSubviews(View& view, Size old);
    int displayCount_ = 0;
    std::weak_ptr<ViewController> controller_;
    std::unique_ptr<pf::ScheduledTasks> delayed_;
};

// Carries the subviews of a view that changed size from `old` along with it, as a handset's flexible margins and
// sizes do: along each axis a subview that spans the view, or reaches its far edge from the first half, grows
// with it, and across so does one kept within the side margins (20 points or less from both edges); one kept to the
// far edge (within 20 points) from the second half, or centred, moves with that edge or the middle. Everything
// else stays. A view that still lies where it was carried to, in a container back to the size it had before,
// goes back to where it lay then: turned to landscape and back, a view comes back to its place (the rule read again
// at the turned size took a row that lay near the foot of the low screen for one kept to the foot, and the turn
// back dropped it by the difference of the heights). Plain views, and the content of plain scroll views across, follow their own
// subviews the same way; lists, web pages and maps lay their content out themselves.
void resizeSubviews(View& view, Size old);

enum class OverlayLevel { Content = 0, Alert = 10, HUD = 20, Toast = 30 };

class Window : public View {
public:
    explicit Window(Rect frame = {});
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Replaces the root controller; on a visible window the old one disappears and the new one appears.
    void setRootViewController(const std::shared_ptr<ViewController>& vc);
    // Registers the window with the application, makes it key and shows the root controller.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isVisible() const { return visible_; }
    double windowLevel() const { return level_; }
    void setWindowLevel(double l) { screenChanged(); level_ = l; }

    // An overlay (alert, HUD, toast) above every content view; later overlays of a level go on top.
    void addOverlay(const ViewPtr& v, OverlayLevel level);
    // Direct subviews with the tag (the overlays that screens put on the window).
    std::vector<ViewPtr> subviewsWithTag(long tag) const;

    // The view that currently takes typed text.
    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }
    void setFirstResponder(const std::shared_ptr<View>& v) { screenChanged(); firstResponder_ = v; }

    // The application's key window (null when none).
    static std::shared_ptr<Window> keyWindow();

protected:
    std::size_t indexForNewSubview(const View& v) const override;
    void boundsDidChange() override;

private:
    std::shared_ptr<ViewController> root_;
    std::weak_ptr<View> firstResponder_;
    bool visible_ = false;
    double level_ = 0;
};

enum class StatusBarStyle { Default = 0, LightContent = 1 };

// How the device is held (the platform's codes).
enum class DeviceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4 };
inline bool isLandscape(DeviceOrientation o) {
    return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight;
}
// Posted on the default centre after the device has turned (no sender).
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
// Posted on the default centre when the application is about to come back to the foreground (no sender).
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";

// The application object: windows, URL opening, badge and status bar. One per environment.
class Application {
public:
    static Application& shared();

    // Size of the screen in points; new windows default to it.
    Size screenSize() const { return screen_; }
    void setScreenSize(Size s) { screenChanged(); screen_ = s; }

    DeviceOrientation deviceOrientation() const { return orientation_; }
    // The device turns. Between portrait and landscape the screen's sides swap, and every
    // window that filled the screen fills it again and is laid out; then the notification
    // kDeviceOrientationDidChangeNotification is posted. Turning to the orientation the
    // device has changes nothing.
    void setDeviceOrientation(DeviceOrientation orientation);

    const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }
    std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
    void makeKey(const std::shared_ptr<Window>& w);
    void addWindow(const std::shared_ptr<Window>& w);
    void removeWindow(const Window* w);

    // The URL-opening stand-in: canOpenURL answers from a settable set of schemes
    // (or whole URLs); openURL records what was opened and answers the same way.
    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    void setOpenableSchemes(std::set<std::string> schemes) { screenChanged(); openable_ = std::move(schemes); }
    const std::vector<std::string>& openedURLs() const { return opened_; }

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { screenChanged(); badge_ = n; }
    StatusBarStyle statusBarStyle() const { return statusStyle_; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false) { screenChanged(); statusStyle_ = s; }
    bool isStatusBarHidden() const { return statusHidden_; }
    void setStatusBarHidden(bool h, bool animated = false) { screenChanged(); statusHidden_ = h; }
    bool isIdleTimerDisabled() const { return idleDisabled_; }
    void setIdleTimerDisabled(bool d) { screenChanged(); idleDisabled_ = d; }
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool v) { screenChanged(); networkIndicator_ = v; }
    // A touch is on its way to the screen (a person choosing what to touch next, as the simulator's prompt says while
    // it waits for a command): pictures that turn by themselves hold still, as under a resting finger, so that the
    // one a person is reaching for is still there when the touch lands.
    bool isTouchPending() const { return touchPending_; }
    void setTouchPending(bool pending) { screenChanged(); touchPending_ = pending; }

private:
    Size screen_{320, 568};
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
    std::vector<std::shared_ptr<Window>> windows_;
    std::weak_ptr<Window> key_;
    std::set<std::string> openable_;
    std::vector<std::string> opened_;
    long badge_ = 0;
    StatusBarStyle statusStyle_ = StatusBarStyle::Default;
    bool statusHidden_ = false;
    bool idleDisabled_ = false;
    bool networkIndicator_ = false;
    bool touchPending_ = false;
};

// The view, or the nearest ancestor, of type T.
template <class T>
std::shared_ptr<T> enclosing(const ViewPtr& v) {
    for (ViewPtr p = v; p; p = p->superview())
        if (auto t = std::dynamic_pointer_cast<T>(p)) return t;
    return nullptr;
}

}  // namespace pf::ui
