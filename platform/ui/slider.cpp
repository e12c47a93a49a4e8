/*
 * Keeps a number within a range and shows it as a thumb on a track. The gate lets the pan
 * recogniser begin only at the thumb; the recogniser then calls dragged, which works out the value
 * from where the drag began and how far the finger has moved. setValue clamps each result, and
 * thumbCenterFor turns values back into points for both the drawing and the gate.
 */
#include "platform/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/canvas.h"

namespace pf::ui {

namespace {

// Lets the slider's drag begin only where the finger lands on the thumb.
class ThumbOnly : public GestureRecognizerDelegate {
public:
    explicit ThumbOnly(const Slider& slider) : slider_(slider) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer& gesture) override {
        const Point at = gesture.locationInView(), thumb = slider_.thumbCenter();
        return std::abs(at.x - thumb.x) <= Slider::kThumbReach && at.y >= 0 && at.y <= slider_.bounds().height();
    }

private:
    const Slider& slider_;  // the slider owns this gate
};

}  // namespace

Slider::Slider(Rect frame, double minimum, double maximum)
    : Control(frame), minimum_(minimum), maximum_(maximum), value_(minimum) {
    // The recogniser and its gate are the slider's own, so they may hold it by `this`.
    thumbOnly_ = std::make_shared<ThumbOnly>(*this);
    drag_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) { dragged(g); });
    drag_->setDelegate(thumbOnly_);
    addGestureRecognizer(drag_);
}

void Slider::setRange(double minimum, double maximum) {
    screenChanged();
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    // The old value is clamped into the new range. A maximum below the minimum was raised to it
    // first, because std::clamp needs its limits in order.
    setValue(value_);
}

void Slider::setValue(double v) { screenChanged(); value_ = std::isfinite(v) ? std::clamp(v, minimum_, maximum_) : minimum_; }

Point Slider::thumbCenterFor(double v) const {
    const double track = std::max(0.0, bounds().width() - 2 * kTrackInset);
    // A range of no width puts the thumb at the left end instead of dividing by zero.
    const double t = maximum_ > minimum_ ? (std::clamp(v, minimum_, maximum_) - minimum_) / (maximum_ - minimum_) : 0;
    return {bounds().x() + kTrackInset + track * t, bounds().y() + bounds().height() / 2};
}

void Slider::dragged(GestureRecognizer& gesture) {
    if (!isEnabled()) return;
    if (gesture.state() == GestureState::Began) dragStartValue_ = value_;
    if (gesture.state() != GestureState::Changed && gesture.state() != GestureState::Ended) return;
    const double track = bounds().width() - 2 * kTrackInset;
    if (!(track > 0)) return;
    const double before = value_;
    // Measured from the drag's start, so clamped steps do not add up: with a 100 point track and a
    // range of 0 to 10, 25 points add 2.5.
    setValue(dragStartValue_ + drag_->translation().x / track * (maximum_ - minimum_));
    const bool ended = gesture.state() == GestureState::Ended;
    // A continuous slider held against an end sends nothing, since its value stays the same.
    if (continuous_ ? value_ != before : ended && value_ != dragStartValue_) sendActionsForControlEvents(ValueChanged);
}

void Slider::draw(gfx::Canvas& canvas) const {
    const double w = bounds().width(), mid = bounds().height() / 2;
    const double filled = thumbCenter().x - bounds().x() - kTrackInset;
    const Color tint = minimumTint_.value_or(Color::rgb(0, 122.0 / 255, 1));
    canvas.fillRoundedRect({kTrackInset, mid - 2, std::max(0.0, w - 2 * kTrackInset), 4}, 2, {0.8, 0.8, 0.8, 1});
    canvas.fillRoundedRect({kTrackInset, mid - 2, filled, 4}, 2, {tint.r, tint.g, tint.b, 1});
    canvas.fillCircle({kTrackInset + filled, mid}, kThumbRadius, {1, 1, 1, 1});
    canvas.strokeCircle({kTrackInset + filled, mid}, kThumbRadius, {0.6, 0.6, 0.6, 1}, 0.5);
}

}  // namespace pf::ui
