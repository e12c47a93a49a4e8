/*
 * Delivers gesture states to a recogniser's actions, and plays whole pans, drags, pinches and
 * rotations through them. Each simulated gesture passes recognize() once for Began, where the
 * enabled flag and the delegate can refuse it; later states go straight to runActions(). Location
 * and progress values are set before each state runs, because actions read them from the
 * recogniser.
 */
#include "platform/ui/gestures.h"

#include <algorithm>
#include <cmath>

namespace pf::ui {

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::addAction(Action a) {
    if (a) actions_.push_back(std::move(a));
}

bool GestureRecognizer::recognize(GestureState state) {
    if (!enabled_) return false;
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
        state_ = GestureState::Failed;
        return false;
    }
    runActions(state);
    return true;
}

void GestureRecognizer::runActions(GestureState state) {
    // Holds the recogniser, when it is shared, through the loop: an action may drop its last
    // owner, and state_ is read afterwards.
    auto keep = weak_from_this().lock();
    state_ = state;
    auto actions = actions_;  // an action may add or remove actions
    for (auto& a : actions) a(*this);
    // Actions see the final state first; the reset then readies the recogniser for another
    // gesture.
    if (state_ == GestureState::Ended || state_ == GestureState::Cancelled || state_ == GestureState::Failed)
        state_ = GestureState::Possible;
}

// One delegate's consent is enough, each being asked with its own recogniser first.
bool GestureRecognizer::canRecognizeWith(GestureRecognizer& other) {
    if (auto d = delegate(); d && d->shouldRecognizeSimultaneously(*this, other)) return true;
    if (auto d = other.delegate(); d && d->shouldRecognizeSimultaneously(other, *this)) return true;
    return false;
}

bool PanGestureRecognizer::simulatePan(Point translation) {
    translation_ = {};
    if (!recognize(GestureState::Began)) return false;
    translation_ = translation;
    runActions(GestureState::Changed);
    runActions(GestureState::Ended);
    return true;
}

bool PanGestureRecognizer::simulateDrag(const std::vector<Point>& points) {
    if (points.empty()) return false;
    const Point start = points.front();
    setLocation(start);
    translation_ = {};
    if (!recognize(GestureState::Began)) return false;
    for (std::size_t i = 1; i < points.size(); ++i) {
        setLocation(points[i]);
        // Measured from the first point, not the previous one: from (10, 10), a point at (13, 14)
        // gives (3, 4).
        translation_ = {points[i].x - start.x, points[i].y - start.y};
        runActions(GestureState::Changed);
    }
    runActions(GestureState::Ended);
    return true;
}

bool PinchGestureRecognizer::simulatePinch(double scale, Point centre, int steps) {
    // Written as a negation so that NaN is refused along with zero and negatives.
    if (!(scale > 0)) return false;
    setLocation(centre);
    scale_ = 1;
    if (!recognize(GestureState::Began)) return false;
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // Linear from 1: a scale of 1.5 in 2 steps gives 1.25, then 1.5.
        scale_ = 1 + (scale - 1) * i / steps;
        runActions(GestureState::Changed);
    }
    runActions(GestureState::Ended);
    return true;
}

bool RotationGestureRecognizer::simulateRotation(double radians, Point centre, int steps) {
    if (!std::isfinite(radians)) return false;
    setLocation(centre);
    rotation_ = 0;
    if (!recognize(GestureState::Began)) return false;
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        rotation_ = radians * i / steps;
        runActions(GestureState::Changed);
    }
    runActions(GestureState::Ended);
    return true;
}

}  // namespace pf::ui
