/*
 * Runs a callback with progress from 0 to 1, on a repeating main-loop task. Progress comes from
 * the clock and not from counting ticks, so late ticks skip ahead without stretching the duration.
 * A per-environment list of weak references lets finishFrameAnimations() end whatever still runs.
 */
#include "platform/ui/frame_animation.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/environment.h"

namespace pf::ui {

namespace {

// The frame animations made in this environment, while they live.
struct FrameAnimations {
    std::vector<std::weak_ptr<FrameAnimation>> all;
};

}  // namespace

FrameAnimation::FrameAnimation(double duration, std::function<void(double)> frame)
    : start_(RunLoop::main().now()), duration_(duration), frame_(std::move(frame)) {}

void FrameAnimation::step() {
    // Started at 10 with a duration of 2, a tick at 10.5 gives 0.25.
    const double progress = duration_ > 0 ? std::clamp((RunLoop::main().now() - start_) / duration_, 0.0, 1.0) : 1.0;
    // Cancelled before the last frame runs, so a finish() called from within that frame returns
    // early and 1 is not delivered twice.
    if (progress >= 1) ticking_.cancel();
    frame_(progress);
}

void FrameAnimation::finish() {
    if (!isRunning()) return;
    ticking_.cancel();
    frame_(1);
}

std::shared_ptr<FrameAnimation> animateFrames(double duration, double tick, std::function<void(double)> frame,
                                              std::string label) {
    auto animation = std::make_shared<FrameAnimation>(duration, std::move(frame));
    animation->frame_(0);
    if (duration <= 0) {
        animation->frame_(1);
        return animation;
    }
    // The task captures a raw pointer because the animation owns the task; a shared one would keep
    // both alive in a cycle.
    animation->ticking_ = RunLoop::main().every(Seconds(tick), [a = animation.get()] { a->step(); }, std::move(label));
    auto& all = Environment::current().get<FrameAnimations>().all;
    std::erase_if(all, [](const std::weak_ptr<FrameAnimation>& w) { return w.expired(); });
    all.push_back(animation);
    return animation;
}

void finishFrameAnimations() {
    // A copy: a last frame may start another animation.
    const auto all = Environment::current().get<FrameAnimations>().all;
    for (const auto& weak : all)
        if (auto animation = weak.lock()) animation->finish();
}

}  // namespace pf::ui
