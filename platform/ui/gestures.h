// Gesture recognisers: tap, swipe, pan, pinch and long press, with a delegate that may
// refuse a start or allow recognition together with another recogniser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace pf::ui {

class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& other) { return false; }
};

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;

    void addAction(Action a);
    void removeAllActions() { actions_.clear(); }
    std::shared_ptr<View> view() const { return view_ ? view_->weak_from_this().lock() : nullptr; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { screenChanged(); enabled_ = e; }
    GestureState state() const { return state_; }
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { screenChanged(); cancelsTouches_ = c; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& d) { screenChanged(); delegate_ = d; }
    // Where the touch is, in the recogniser's view.
    Point locationInView() const { return location_; }

    // Asks the delegate whether it may begin; when it may, runs the actions with `state`.
    // Returns whether the actions ran.
    bool recognize(GestureState state = GestureState::Ended);
    // Whether this recogniser and `other` may recognise together (either delegate agrees).
    bool canRecognizeWith(GestureRecognizer& other);

    void setLocation(Point p) { screenChanged(); location_ = p; }

protected:
    // Runs the actions with `state`, without asking the delegate.
    void runActions(GestureState state);

private:
    friend class View;
    View* view_ = nullptr;  // the view owns its recognisers and clears this when it goes
    std::vector<Action> actions_;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    GestureState state_ = GestureState::Possible;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    Point location_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
};

enum SwipeDirection : std::uint32_t { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::uint32_t direction = SwipeRight;  // a mask of SwipeDirection
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    Point translation() const { return translation_; }
    void setTranslation(Point p) { screenChanged(); translation_ = p; }
    Point velocity() const { return velocity_; }
    void setVelocity(Point v) { screenChanged(); velocity_ = v; }
    // A whole drag: began, changed (with the translation), ended.
    bool simulatePan(Point translation);
    // A drag along the points (in the recogniser's view, at least one): began at the first, changed at each later
    // one with the translation from the first, ended at the last. The location follows the points.
    bool simulateDrag(const std::vector<Point>& points);

private:
    Point translation_, velocity_;
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // The fingers' distance now over their distance when they came down.
    double scale() const { return scale_; }
    void setScale(double s) { screenChanged(); scale_ = s; }
    // Two fingers moved apart (scale above 1) or together (below 1) around `centre` (in the recogniser's view):
    // began at scale 1, changed in `steps` even steps of the distance to `scale`, ended there.
    bool simulatePinch(double scale, Point centre, int steps = 5);

private:
    double scale_ = 1;
};

class RotationGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // How far the two fingers have turned since they came down, in radians (clockwise on the screen positive).
    double rotation() const { return rotation_; }
    void setRotation(double r) { screenChanged(); rotation_ = r; }
    // Two fingers turned about `centre` (in the recogniser's view) by `radians`: began at 0, changed in `steps`
    // even steps, ended there.
    bool simulateRotation(double radians, Point centre, int steps = 5);

private:
    double rotation_ = 0;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
};

}  // namespace pf::ui
