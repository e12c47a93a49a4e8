/*
 * Applies view changes immediately and stands in for the passing of time with a task posted on the
 * main run loop. The block functions run the changes and schedule the completion in one call,
 * while the begin/commit functions fill a NamedAnimation held by the environment and turn it into
 * a layer record and a task at commit. Curves, transitions and edges become text for the layer
 * records. A returned id of 0 means that nothing was scheduled.
 */
#include "platform/ui/animation.h"

#include "platform/foundation/environment.h"

#include <optional>

namespace pf::ui {

namespace {

std::string curveName(AnimationCurve c) {
    switch (c) {
        case AnimationCurve::EaseIn: return "easeIn";
        case AnimationCurve::EaseOut: return "easeOut";
        case AnimationCurve::Linear: return "linear";
        case AnimationCurve::EaseInOut: break;
    }
    return "easeInEaseOut";
}

std::string curveName(std::uint32_t options) {
    // The curve is a two-bit number in bits 16 and 17, so it is compared as a whole: Linear (3)
    // has both the EaseIn (1) and EaseOut (2) bits set. EaseInOut is 0 and lands in the default.
    switch (options & (3u << 16)) {
        case AnimationCurveEaseIn: return "easeIn";
        case AnimationCurveEaseOut: return "easeOut";
        case AnimationCurveLinear: return "linear";
        default: return "easeInEaseOut";
    }
}

std::string transitionName(ViewTransition t) {
    switch (t) {
        case ViewTransition::FlipFromLeft: return "flipFromLeft";
        case ViewTransition::FlipFromRight: return "flipFromRight";
        case ViewTransition::CurlUp: return "curlUp";
        case ViewTransition::CurlDown: return "curlDown";
        case ViewTransition::None: break;
    }
    return {};
}

std::string transitionName(std::uint32_t options) {
    // Bits 20 to 22 hold one number from 0 to 7, not separate flags. 0, 6 and 7 name no transition
    // and give an empty text, which the caller replaces.
    switch (options & (7u << 20)) {
        case TransitionFlipFromLeft: return "flipFromLeft";
        case TransitionFlipFromRight: return "flipFromRight";
        case TransitionCurlUp: return "curlUp";
        case TransitionCurlDown: return "curlDown";
        case TransitionCrossDissolve: return "crossDissolve";
        default: return {};
    }
}

TaskId scheduleCompletion(double delay, AnimationCompletion completion) {
    if (!completion) return 0;
    // A negative delay is posted as 0. The completion always gets true, since nothing here
    // interrupts an animation.
    return RunLoop::main().postAfter(
        delay < 0 ? 0 : delay, [completion = std::move(completion)] { completion(true); }, nullptr, "animation");
}

struct NamedAnimation {
    std::string name;
    double duration = 0.2;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool autoreverses = false;
    ViewTransition transition = ViewTransition::None;
    // Weak, so an animation that is begun but not yet committed does not keep its view alive.
    std::weak_ptr<View> view;
    std::function<void(const std::string&, bool)> didStop;
};

// Environment state is looked up by type, so the optional is wrapped in a type of its own.
struct CurrentAnimation {
    std::optional<NamedAnimation> value;
};
std::optional<NamedAnimation>& current() { return Environment::current().get<CurrentAnimation>().value; }

}  // namespace

TaskId animate(double duration, double delay, std::uint32_t, const std::function<void()>& changes,
               AnimationCompletion completion) {
    // The changes do not wait for the delay: with a delay of 0.2 and a duration of 0.3 they show
    // at once and the completion comes after 0.5 seconds. The options are ignored.
    if (changes) changes();
    return scheduleCompletion(delay + duration, std::move(completion));
}

TaskId transitionWithView(const ViewPtr& view, double duration, std::uint32_t options,
                          const std::function<void()>& changes, AnimationCompletion completion) {
    // A null view only loses the record; the changes and the completion still run.
    if (view) {
        const std::string name = transitionName(options);
        view->layer().addAnimation({"transition", name.empty() ? "transition" : name, {}, curveName(options), duration,
                                    (options & AnimationAutoreverse) != 0},
                                   "transition");
    }
    if (changes) changes();
    return scheduleCompletion(duration, std::move(completion));
}

void beginAnimations(const std::string& name) {
    // There is one slot and no nesting: a second begin discards the settings of an animation that
    // was not committed. Outside begin and commit the slot is empty and the setters do nothing.
    current() = NamedAnimation{};
    current()->name = name;
}

void setAnimationDuration(double seconds) {
    if (current()) current()->duration = seconds;
}

void setAnimationDelay(double seconds) {
    if (current()) current()->delay = seconds;
}

void setAnimationCurve(AnimationCurve curve) {
    if (current()) current()->curve = curve;
}

void setAnimationRepeatAutoreverses(bool autoreverses) {
    if (current()) current()->autoreverses = autoreverses;
}

void setAnimationTransition(ViewTransition transition, const ViewPtr& view, bool) {
    if (!current()) return;
    current()->transition = transition;
    current()->view = view;
}

void setAnimationDidStop(std::function<void(const std::string& name, bool finished)> f) {
    if (current()) current()->didStop = std::move(f);
}

TaskId commitAnimations() {
    if (!current()) return 0;
    // The slot is emptied before the animation is recorded, so later setters cannot alter it and a
    // second commit returns 0.
    NamedAnimation a = std::move(*current());
    current().reset();
    // Only an animation given a view by setAnimationTransition is recorded, and only if that view
    // still exists. The stop callback is scheduled in either case.
    if (auto v = a.view.lock()) {
        const std::string type = transitionName(a.transition);
        v->layer().addAnimation({a.name, type.empty() ? "animation" : type, {}, curveName(a.curve), a.duration,
                                 a.autoreverses},
                                a.name);
    }
    if (!a.didStop) return 0;
    // The name is copied into the task because the animation itself is gone when the task runs.
    return scheduleCompletion(a.delay + a.duration,
                              [name = a.name, f = a.didStop](bool finished) { f(name, finished); });
}

void addLayerTransition(const ViewPtr& view, const std::string& key, const std::string& type,
                        const std::string& subtype, double duration, const std::string& timing) {
    if (view) view->layer().addAnimation({key, type, subtype, timing, duration, false}, key);
}

namespace {

const char* edgeName(RectEdge edge) {
    switch (edge) {
        case RectEdge::Top: return "top";
        case RectEdge::Left: return "left";
        case RectEdge::Bottom: return "bottom";
        case RectEdge::Right: break;
    }
    return "right";
}

TaskId genie(const char* type, const ViewPtr& view, double duration, Rect rect, RectEdge edge,
             AnimationCompletion completion) {
    if (view) {
        // The type doubles as the record's name and key, so a later genie of the same direction
        // uses the same key on that layer.
        LayerAnimation animation{type, type, edgeName(edge), "easeInEaseOut", duration, false};
        animation.rect = rect;
        view->layer().addAnimation(std::move(animation), type);
    }
    return scheduleCompletion(duration, std::move(completion));
}

}  // namespace

TaskId genieIn(const ViewPtr& view, double duration, Rect destination, RectEdge edge, AnimationCompletion completion) {
    return genie("genieIn", view, duration, destination, edge, std::move(completion));
}

TaskId genieOut(const ViewPtr& view, double duration, Rect start, RectEdge edge, AnimationCompletion completion) {
    return genie("genieOut", view, duration, start, edge, std::move(completion));
}

}  // namespace pf::ui
