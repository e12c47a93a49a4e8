// Animations drawn frame by frame on the main loop (a number counting up, a stroke drawn), where the view
// animations of animation.h take their final state at once. A screen at rest shows each at its last frame:
// finishFrameAnimations() brings them there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"

namespace pf::ui {

// `frame` runs at once with 0, then every tick with the share of the duration passed (0 to 1, not eased), last
// with 1, where the animation ends. It stops where it is when its handle goes.
class FrameAnimation {
public:
    FrameAnimation(double duration, std::function<void(double)> frame);
    bool isRunning() const { return ticking_.isPending(); }
    // Its last frame now, and no more ticks.
    void finish();

private:
    friend std::shared_ptr<FrameAnimation> animateFrames(double duration, double tick,
                                                         std::function<void(double)> frame, std::string label);
    void step();
    double start_ = 0, duration_ = 0;
    std::function<void(double)> frame_;
    ScheduledTask ticking_;
};

// Starts one, ticking every `tick` seconds over `duration` seconds.
[[nodiscard]] std::shared_ptr<FrameAnimation> animateFrames(double duration, double tick,
                                                           std::function<void(double)> frame, std::string label);

// Every frame animation of this environment still under way, at its last frame now.
void finishFrameAnimations();

}  // namespace pf::ui
