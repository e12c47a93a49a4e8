// Animations, transitions and decorations of a given view, used by screens all over the application. Every
// operation works on the view it is given, keeps no state, and does nothing for a null view. Main thread.
//
// The "wait" forms do not return until the animation's completion has run: they keep running the main run
// loop in 0.01-second slices meanwhile, so timers, touches and other main-queue work go on (including other
// animations started from them).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/view.h"

namespace Townpass {

class Animations {
public:
    using Completion = std::function<void(bool finished)>;

    static void zoomIn(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait);
    static void buttonPressAnimate(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait);
    static void fadeIn(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait);
    static void fadeOut(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait);
    static void fadeIn(const pf::ui::ViewPtr& view, float andAnimationDuration, Completion completion);
    static void fadeOut(const pf::ui::ViewPtr& view, float andAnimationDuration, Completion completion);
    static void moveLeft(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait, float andLength);
    static void moveRight(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait, float andLength);
    static void moveUp(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait, float andLength);
    static void moveDown(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait, float andLength);
    static void moveLeft(const pf::ui::ViewPtr& view, float andAnimationDuration, float andLength, Completion completion);
    static void moveRight(const pf::ui::ViewPtr& view, float andAnimationDuration, float andLength, Completion completion);
    static void moveUp(const pf::ui::ViewPtr& view, float andAnimationDuration, float andLength, Completion completion);
    static void moveDown(const pf::ui::ViewPtr& view, float andAnimationDuration, float andLength, Completion completion);
    // The rotation replaces the current transform (two calls with 90 end at 90 degrees).
    static void rotate(const pf::ui::ViewPtr& view, float andAnimationDuration, bool andWait, int andAngle);
    // 0.4 s after a delay of 0.1 s, auto-reversing, whatever the duration and flag say; ends at scale 1.
    static void scaleForView(const pf::ui::ViewPtr& view, double andAnimationDuration, float andXScale,
                             float andYScale, bool autoReverse);

    // Layer transitions, recorded on the view's layer under their keys.
    static void cubeTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    static void pushTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    static void revealTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    // `from`: "fromTop", "fromLeft", "fromRight" or "fromBottom".
    static void moveInTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration, const std::string& from);
    static void fadeTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    static void suckTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    static void oglFlipTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    static void rippleTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    static void cameraIrisHollowOpenTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);
    static void cameraIrisHollowCloseTransitionForView(const pf::ui::ViewPtr& view, double andAnimationDuration);

    // Flips and curls. Flip-from-right starts 0.5 s after the call (and always without auto-reverse).
    static void flipFromLeftForView(const pf::ui::ViewPtr& view, double andAnimationDuration, bool autoReverse);
    static void flipFromRightForView(const pf::ui::ViewPtr& view, double andAnimationDuration, bool autoReverse);
    static void curlUpForView(const pf::ui::ViewPtr& view, double andAnimationDuration, bool autoReverse);
    static void curlDownForView(const pf::ui::ViewPtr& view, double andAnimationDuration, bool autoReverse);

    // The genie effect into (or out of) the rect inset by 5 points on every side, toward the edge (0 top,
    // 1 left, 2 bottom, 3 right).
    static void genieInToRect(pf::ui::Rect rect, int andEdge, float andAnimationDuration, const pf::ui::ViewPtr& forView);
    static void genieOutFromRect(pf::ui::Rect rect, int andEdge, float andAnimationDuration, const pf::ui::ViewPtr& forView);

    // Decorations.
    static void roundedCorners(const pf::ui::ViewPtr& view, float radius);
    static void roundedCorners(const pf::ui::ViewPtr& view);  // radius 5
    static void frameAndShadow(const pf::ui::ViewPtr& view);
    // A shadow (opacity 0.7, offset (10, 10), radius 5, not masked): clear for type 1, black otherwise. Type 2
    // casts it from a trapezoid widening below the view, type 3 from an oval under its bottom edge, type 4 from
    // the view with a bottom edge curving up in the middle (and gives the view a white border of 5 points, an
    // offset of (0, 3) and rasterisation); other types from the view itself.
    static void shadowOnView(const pf::ui::ViewPtr& view, unsigned long andShadowType);
    // The background becomes a pattern of the named image stretched over the view's bounds, drawn once into an
    // image of the view's frame size.
    static void background(const pf::ui::ViewPtr& view, const std::string& andImageFileName);
};

}  // namespace Townpass
