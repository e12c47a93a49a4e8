// View animations, headless: the changes take effect at once (the final state)
// and the completion runs on the main run loop when the animation would have
// ended, so tests advance the clock to finish them. Named animations and
// transitions are also recorded on the layer of the view they name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/ui/view.h"

namespace pf::ui {

enum AnimationOptions : std::uint32_t {
    AnimationNone = 0,
    AnimationAllowUserInteraction = 1u << 1,
    AnimationBeginFromCurrentState = 1u << 2,
    AnimationRepeat = 1u << 3,
    AnimationAutoreverse = 1u << 4,
    AnimationCurveEaseInOut = 0,
    AnimationCurveEaseIn = 1u << 16,
    AnimationCurveEaseOut = 2u << 16,
    AnimationCurveLinear = 3u << 16,
    TransitionFlipFromLeft = 1u << 20,
    TransitionFlipFromRight = 2u << 20,
    TransitionCurlUp = 3u << 20,
    TransitionCurlDown = 4u << 20,
    TransitionCrossDissolve = 5u << 20,
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
enum class ViewTransition { None, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };

using AnimationCompletion = std::function<void(bool finished)>;

// Applies `changes` now; runs `completion(true)` after delay + duration. Returns the task.
TaskId animate(double duration, double delay, std::uint32_t options, const std::function<void()>& changes,
               AnimationCompletion completion = {});
inline TaskId animate(double duration, const std::function<void()>& changes, AnimationCompletion completion = {}) {
    return animate(duration, 0, 0, changes, std::move(completion));
}
// A transition of `view` (flip or curl options); recorded on its layer under "transition".
TaskId transitionWithView(const ViewPtr& view, double duration, std::uint32_t options,
                          const std::function<void()>& changes, AnimationCompletion completion = {});

// Named begin/commit animations. Settings between begin and commit apply to that animation;
// commit records it (on the transition view's layer, under the name) and schedules its end.
void beginAnimations(const std::string& name);
void setAnimationDuration(double seconds);
void setAnimationDelay(double seconds);
void setAnimationCurve(AnimationCurve curve);
void setAnimationRepeatAutoreverses(bool autoreverses);
void setAnimationTransition(ViewTransition transition, const ViewPtr& view, bool cache);
// Runs when a committed named animation ends, with its name.
void setAnimationDidStop(std::function<void(const std::string& name, bool finished)> f);
TaskId commitAnimations();

// A layer transition by type name ("push", "cube", "rippleEffect"...), recorded under `key`.
void addLayerTransition(const ViewPtr& view, const std::string& key, const std::string& type,
                        const std::string& subtype, double duration, const std::string& timing = "default");

// The genie effect: the view drawn being sucked into `destination` toward one of its edges
// (in), or blown out of `start` from that edge (out), over `duration`. Recorded on the view's
// layer under "genieIn" / "genieOut" with the rectangle and the edge ("top", "left",
// "bottom", "right") as its subtype; the completion runs when it ends.
enum class RectEdge { Top = 0, Left = 1, Bottom = 2, Right = 3 };
TaskId genieIn(const ViewPtr& view, double duration, Rect destination, RectEdge edge,
               AnimationCompletion completion = {});
TaskId genieOut(const ViewPtr& view, double duration, Rect start, RectEdge edge, AnimationCompletion completion = {});

}  // namespace pf::ui
