/*
 * Moves, fades, scales and flips views, and sets their borders, corners, shadows and backgrounds.
 * The block animations come down to two helpers, one that can hold the caller in the main run loop
 * until the completion has run, and one that hands the caller's completion to the platform. Layer
 * transitions and begin/commit transitions have a helper each, so most public methods only choose
 * end values, keys or directions. The decorations at the end set layer or view properties
 * directly, with no animation. Nothing is remembered between calls except what is left on the view
 * and its layer, so a later call builds on or overwrites what an earlier one set.
 */
#include "app/Classes/Tools/Animations.h"

#include "app/Classes/Tools/Theme.h"

#include <cmath>
#include <memory>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/animation.h"
#include "platform/ui/render.h"

namespace Townpass {

namespace {

// Taken off each side of the target rect, so a rect of 100 by 40 becomes one of 90 by 30.
constexpr double kGenieInset = 5;

// Runs the main loop until the animation's completion has cleared the flag.
void waitUntilCleared(const std::shared_ptr<bool>& running) {
    (void)pf::RunLoop::main().spinUntil([&] { return !*running; });
}

// One block animation of `changes`, then either the wait loop or the caller's completion.
void run(const pf::ui::ViewPtr& view, double duration, const std::function<void()>& setup,
         const std::function<void()>& changes, bool wait) {
    // With a null view the function returns before the wait loop, so a waiting caller is not held
    // up.
    if (!view) return;
    // The start values are set outside the animated block, so they are in place when `changes`
    // sets the end values.
    if (setup) setup();
    // The flag is shared because, without waiting, this function returns before the completion
    // runs, which must still find a live flag to write to. It starts as `wait`, so it is true only
    // when someone will spin on it.
    auto running = std::make_shared<bool>(wait);
    pf::ui::animate(duration, changes, [running](bool) { *running = false; });
    // The wait has to come after the animate call: it is that call's completion that clears the
    // flag and ends the loop.
    if (wait) waitUntilCleared(running);
}

void runWithCompletion(const pf::ui::ViewPtr& view, double duration, const std::function<void()>& setup,
                       const std::function<void()>& changes, Animations::Completion completion) {
    // A null view drops the completion without calling it, so callers must not rely on it for work
    // that has to happen in any case.
    if (!view) return;
    if (setup) setup();
    pf::ui::animate(duration, changes, std::move(completion));
}

// The centre is read inside the animated block, and the offset is added to it, so successive moves
// add up: from (100, 50), a dx of -20 gives (80, 50), and the same move again gives (60, 50).
void move(const pf::ui::ViewPtr& view, double dx, double dy, double duration, bool wait) {
    run(view, duration, nullptr, [view, dx, dy] {
        const auto c = view->center();
        view->setCenter({c.x + dx, c.y + dy});
    }, wait);
}

void move(const pf::ui::ViewPtr& view, double dx, double dy, double duration, Animations::Completion completion) {
    runWithCompletion(view, duration, nullptr, [view, dx, dy] {
        const auto c = view->center();
        view->setCenter({c.x + dx, c.y + dy});
    }, std::move(completion));
}

// The defaults are positional: a caller that wants its own subtype must also spell out the timing
// before it.
void layerTransition(const pf::ui::ViewPtr& view, const std::string& key, const std::string& type, double duration,
                     const std::string& timing = "easeIn", const std::string& subtype = "fromTop") {
    if (!view) return;
    pf::ui::addLayerTransition(view, key, type, subtype, duration, timing);
}

// A named begin/commit animation with an ease-out view transition, the view's contents cached.
void namedTransition(const std::string& name, pf::ui::ViewTransition transition, const pf::ui::ViewPtr& view,
                     double duration, bool autoReverse) {
    // The setters below take no animation handle; they describe the animation opened by the begin
    // call, so they must stay between begin and commit.
    if (!view) return;
    pf::ui::beginAnimations(name);
    pf::ui::setAnimationDuration(duration);
    pf::ui::setAnimationCurve(pf::ui::AnimationCurve::EaseOut);
    pf::ui::setAnimationRepeatAutoreverses(autoReverse);
    pf::ui::setAnimationTransition(transition, view, true);
    pf::ui::commitAnimations();
}

// Numbers outside 0 to 2 all fall to the right edge, so 3, -1 and 7 give the same result.
pf::ui::RectEdge rectEdge(int edge) {
    switch (edge) {
        case 0: return pf::ui::RectEdge::Top;
        case 1: return pf::ui::RectEdge::Left;
        case 2: return pf::ui::RectEdge::Bottom;
        default: return pf::ui::RectEdge::Right;
    }
}
}  // namespace

// Both the start and the end replace the whole transform, so a rotation or scale the view had
// before is lost.
void Animations::zoomIn(const pf::ui::ViewPtr& view, float duration, bool wait) {
    run(view, duration, [view] { view->setTransform(pf::ui::Transform::scale(0, 0)); },
        [view] { view->setTransform(pf::ui::Transform::identity()); }, wait);
}

void Animations::buttonPressAnimate(const pf::ui::ViewPtr& view, float duration, bool wait) {
    run(view, duration, nullptr, [view] {
        view->setTransform(pf::ui::Transform::scale(1.05, 1.05));
        view->setTransform(pf::ui::Transform::identity());
    }, wait);
}

// Alpha is forced to 0 first and ends at 1, whatever it was: a view at 0.5 drops to 0 and then
// fades to fully opaque.
void Animations::fadeIn(const pf::ui::ViewPtr& view, float duration, bool wait) {
    run(view, duration, [view] { view->setAlpha(0); }, [view] { view->setAlpha(1); }, wait);
}

// The view starts from full opacity and stays in its superview at alpha 0; removing it is up to
// the caller.
void Animations::fadeOut(const pf::ui::ViewPtr& view, float duration, bool wait) {
    run(view, duration, [view] { view->setAlpha(1); }, [view] { view->setAlpha(0); }, wait);
}

// Uses the same start and end values as the waiting form, but returns without spinning the run
// loop; follow-up work belongs in the completion.
void Animations::fadeIn(const pf::ui::ViewPtr& view, float duration, Completion completion) {
    runWithCompletion(view, duration, [view] { view->setAlpha(0); }, [view] { view->setAlpha(1); }, std::move(completion));
}

void Animations::fadeOut(const pf::ui::ViewPtr& view, float duration, Completion completion) {
    runWithCompletion(view, duration, [view] { view->setAlpha(1); }, [view] { view->setAlpha(0); }, std::move(completion));
}

// Direction is only the sign of the offset, with y growing downwards, so up is a negative dy. A
// negative length therefore moves the view the opposite way.
void Animations::moveLeft(const pf::ui::ViewPtr& v, float d, bool wait, float length) { move(v, -length, 0, d, wait); }
void Animations::moveRight(const pf::ui::ViewPtr& v, float d, bool wait, float length) { move(v, length, 0, d, wait); }
void Animations::moveUp(const pf::ui::ViewPtr& v, float d, bool wait, float length) { move(v, 0, -length, d, wait); }
void Animations::moveDown(const pf::ui::ViewPtr& v, float d, bool wait, float length) { move(v, 0, length, d, wait); }
// In these overloads the length comes third and the completion last, while the waiting forms take
// the flag third and the length last.
void Animations::moveLeft(const pf::ui::ViewPtr& v, float d, float length, Completion c) { move(v, -length, 0, d, std::move(c)); }
void Animations::moveRight(const pf::ui::ViewPtr& v, float d, float length, Completion c) { move(v, length, 0, d, std::move(c)); }
void Animations::moveUp(const pf::ui::ViewPtr& v, float d, float length, Completion c) { move(v, 0, -length, d, std::move(c)); }
void Animations::moveDown(const pf::ui::ViewPtr& v, float d, float length, Completion c) { move(v, 0, length, d, std::move(c)); }

void Animations::rotate(const pf::ui::ViewPtr& view, float duration, bool wait, int angle) {
    // Degrees become radians in double arithmetic, since M_PI is a double: 90 gives about 1.571
    // and 45 about 0.785, with no integer division.
    run(view, duration, nullptr, [view, angle] { view->setTransform(pf::ui::Transform::rotate(angle * M_PI / 180)); },
        wait);
}

void Animations::scaleForView(const pf::ui::ViewPtr& view, double, float xScale, float yScale, bool) {
    if (!view) return;
    // The block leaves the view's transform at the given scale, so the completion has to put it
    // back to 1. It does so whether or not the animation finished.
    pf::ui::animate(
        0.4, 0.1, pf::ui::AnimationAutoreverse, [view, xScale, yScale] { view->setTransform(pf::ui::Transform::scale(xScale, yScale)); },
        [view](bool) { view->setTransform(pf::ui::Transform::scale(1, 1)); });
}

// The key is stored with the transition on the layer, so code that looks one up needs exactly the
// same text as here.
void Animations::cubeTransitionForView(const pf::ui::ViewPtr& v, double d) { layerTransition(v, "transtionKeyCube", "cube", d); }
void Animations::pushTransitionForView(const pf::ui::ViewPtr& v, double d) { layerTransition(v, "transtionKeyPush", "push", d); }
void Animations::revealTransitionForView(const pf::ui::ViewPtr& v, double d) { layerTransition(v, "Reveal", "reveal", d); }
// `from` goes on as the subtype unchecked; "easeIn" is repeated only to reach that last parameter.
void Animations::moveInTransitionForView(const pf::ui::ViewPtr& v, double d, const std::string& from) {
    layerTransition(v, "transtionKeymoveIn", "moveIn", d, "easeIn", from);
}
void Animations::fadeTransitionForView(const pf::ui::ViewPtr& v, double d) { layerTransition(v, "transtionKeyFade", "fade", d, "easeOut"); }
void Animations::suckTransitionForView(const pf::ui::ViewPtr& v, double d) { layerTransition(v, "transtionKeySuck", "suckEffect", d); }
void Animations::oglFlipTransitionForView(const pf::ui::ViewPtr& v, double d) { layerTransition(v, "transtionKeyoglFlip", "oglFlip", d); }
void Animations::rippleTransitionForView(const pf::ui::ViewPtr& v, double d) {
    layerTransition(v, "transtionKeyoglRipple", "rippleEffect", d, "easeInEaseOut");
}
void Animations::cameraIrisHollowOpenTransitionForView(const pf::ui::ViewPtr& v, double d) {
    layerTransition(v, "transtionKeyoglCameraIrisHollowOpen", "cameraIrisHollowOpen", d);
}
void Animations::cameraIrisHollowCloseTransitionForView(const pf::ui::ViewPtr& v, double d) {
    layerTransition(v, "transtionKeyoglCameraIrisHollowclose", "cameraIrisHollowClose", d);
}

void Animations::flipFromLeftForView(const pf::ui::ViewPtr& view, double duration, bool autoReverse) {
    namedTransition("animationIDFlipFromLeft", pf::ui::ViewTransition::FlipFromLeft, view, duration, autoReverse);
}

void Animations::flipFromRightForView(const pf::ui::ViewPtr& view, double duration, bool) {
    if (!view) return;
    // Every caller passes no auto-reverse; the flip starts after half a second, if the view is still there.
    view->runAfter(pf::Seconds(0.5), pf::weakly(view, [duration](pf::ui::View& flipped) {
        // The weak wrapper passes a plain reference, while the transition needs an owning pointer,
        // hence the retain. The empty block changes nothing in the view, so the flip ends on the
        // same content.
        pf::ui::transitionWithView(pf::retained(&flipped), duration,
                                   pf::ui::TransitionFlipFromRight | pf::ui::AnimationCurveEaseOut, [] {});
    }), "flip from right");
}

void Animations::curlUpForView(const pf::ui::ViewPtr& view, double duration, bool autoReverse) {
    namedTransition("animationIDCurlUp", pf::ui::ViewTransition::CurlUp, view, duration, autoReverse);
}

// Unlike the curl up, this uses the block form, where auto-reverse is an option bit; 0u adds no
// option when it is off.
void Animations::curlDownForView(const pf::ui::ViewPtr& view, double duration, bool autoReverse) {
    if (!view) return;
    pf::ui::transitionWithView(view, duration,
                               pf::ui::TransitionCurlDown | (autoReverse ? pf::ui::AnimationAutoreverse : 0u), [] {});
}

void Animations::genieInToRect(pf::ui::Rect rect, int edge, float duration, const pf::ui::ViewPtr& view) {
    if (!view) return;
    pf::ui::genieIn(view, duration, rect.inset(kGenieInset, kGenieInset), rectEdge(edge), [](bool) {});
}

// Uses the same inset and edge numbering as genieInToRect, so passing the same rect and edge
// brings the view out of the place it went into.
void Animations::genieOutFromRect(pf::ui::Rect rect, int edge, float duration, const pf::ui::ViewPtr& view) {
    if (!view) return;
    pf::ui::genieOut(view, duration, rect.inset(kGenieInset, kGenieInset), rectEdge(edge), [](bool) {});
}

void Animations::roundedCorners(const pf::ui::ViewPtr& view, float radius) {
    if (!view) return;
    view->layer().cornerRadius = radius;
    // Clips the layer's content to the rounded corners. A later shadowOnView turns this off again
    // but keeps the radius.
    view->layer().masksToBounds = true;
}

void Animations::roundedCorners(const pf::ui::ViewPtr& view) { roundedCorners(view, 5); }

void Animations::frameAndShadow(const pf::ui::ViewPtr& view) {
    if (!view) return;
    auto& layer = view->layer();
    layer.borderColor = Townpass::themeColor();
    layer.borderWidth = 1;
    layer.shadow = pf::ui::Shadow{pf::ui::Color::black(), 0.8, {1, 3}, 5};
    layer.cornerRadius = 5;
    layer.masksToBounds = true;
    view->setClipsToBounds(true);
}

void Animations::shadowOnView(const pf::ui::ViewPtr& view, unsigned long type) {
    if (!view) return;
    auto& layer = view->layer();
    // The fields are colour, opacity, offset and radius. Type 4 changes the offset further down,
    // so this assignment must come first.
    layer.shadow = pf::ui::Shadow{type == 1 ? pf::ui::Color::clear() : pf::ui::Color::black(), 0.7, {10, 10}, 5};
    layer.masksToBounds = false;
    // The paths are worked out from the bounds at this moment, so a view that changes size needs
    // another call.
    const pf::ui::Rect bounds = view->bounds();
    const double w = bounds.width(), h = bounds.height();
    // The factors are single-precision numbers, as the shapes have always been drawn.
    const auto f = [](float factor) { return static_cast<double>(factor); };
    switch (type) {
        case 2:
            // For a view of 100 by 50 the corners are about (33, 33), (66, 33), (115, 57.5) and
            // (-15, 57.5).
            layer.shadowPath = pf::gfx::Path()
                                   .moveTo({f(0.33f) * w, f(0.66f) * h})
                                   .lineTo({f(0.66f) * w, f(0.66f) * h})
                                   .lineTo({f(1.15f) * w, f(1.15f) * h})
                                   .lineTo({f(-0.15f) * w, f(1.15f) * h})
                                   .close();
            break;
        case 3:
            // For 100 by 50 the oval fills x 0 to 90 and y 55 to 70; the shadow offset then shifts
            // it by 10 both ways.
            layer.shadowPath = pf::gfx::Path::ellipse({0, h + 5, w - 10, 15});
            break;
        case 4:
            // The curve's first point is its control point, which pulls the edge without lying on
            // it. For 100 by 50 the bottom corners are at y 60 and the control at 45, so the
            // middle of the edge is at 52.5.
            layer.shadowPath = pf::gfx::Path()
                                   .moveTo({bounds.x(), bounds.y()})
                                   .lineTo({0, h + 10})
                                   .quadCurveTo({w / 2, h - 5}, {w, h + 10})
                                   .lineTo({w, 0})
                                   .lineTo({bounds.x(), bounds.y()})
                                   .close();
            // The border and rasterisation stay on the layer if the view is later given another
            // type, as the other cases do not touch them.
            layer.borderColor = pf::ui::Color::white();
            layer.borderWidth = 5;
            layer.shadow.offset = {0, 3};
            layer.shadow.opacity = 0.7;
            layer.shouldRasterize = true;
            break;
        default:
            // Clears a path left by an earlier call with type 2, 3 or 4. Type 1 ends here too.
            layer.shadowPath = std::nullopt;
            break;
    }
}

void Animations::background(const pf::ui::ViewPtr& view, const std::string& andImageFileName) {
    if (!view) return;
    const pf::ui::Size size = view->frame().size;
    auto canvas = pf::gfx::Canvas::create({size.width, size.height});
    if (!canvas) return;  // a view of no size has no pattern to show
    const pf::ui::Rect b = view->bounds();
    const pf::ui::Image named = pf::ui::imageNamed(andImageFileName);
    // If the name yields no pixels, nothing is drawn, but the pattern is still set from the blank
    // canvas and replaces the previous background.
    if (const pf::gfx::Image* pixels = pf::ui::imagePixels(named))
        canvas->drawImage(*pixels, b);
    view->setBackgroundPatternImage(pf::ui::imageWithPixels(canvas->makeImage(), andImageFileName));
}

}  // namespace Townpass
