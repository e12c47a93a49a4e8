// A slider of a value between a minimum and a maximum, moved by a finger on its thumb.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"

namespace pf::ui {

// A slider: a value between a minimum and a maximum, drawn as a track with a round thumb. A finger that lands on the
// thumb drags it along the track: the value follows the finger across the track's width, and each step sends
// value-changed (or, for a slider that is not continuous, the drag's end alone when the value moved). A drag that
// starts off the thumb is not taken (a handset's slider moves only by its thumb).
class Slider : public Control {
public:
    static constexpr double kTrackInset = 8;  // the thumb's centre at either end of the track
    static constexpr double kThumbRadius = 9;
    static constexpr double kThumbReach = 22;  // how far from the thumb's centre a finger still takes it

    Slider(Rect frame, double minimum, double maximum);
    double value() const { return value_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // The value is kept within the new range.
    void setRange(double minimum, double maximum);
    // Programmatic: no value-changed. A value outside the range is brought within it; one that is not a number
    // becomes the minimum.
    void setValue(double v);
    // The track's filled part, from the minimum's end to the thumb; none: the system's blue.
    std::optional<Color> minimumTrackTintColor() const { return minimumTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c) { screenChanged(); minimumTint_ = c; }
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { screenChanged(); continuous_ = c; }
    // Where the thumb's centre is, and where it would be for `v`, in the slider's own points.
    Point thumbCenter() const { return thumbCenterFor(value_); }
    Point thumbCenterFor(double v) const;
    void draw(gfx::Canvas& canvas) const override;

private:
    void dragged(GestureRecognizer& gesture);
    double minimum_, maximum_, value_;
    double dragStartValue_ = 0;
    bool continuous_ = true;
    std::optional<Color> minimumTint_;
    std::shared_ptr<PanGestureRecognizer> drag_;
    std::shared_ptr<GestureRecognizerDelegate> thumbOnly_;
};

}  // namespace pf::ui
