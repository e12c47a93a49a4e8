/*
 * Keeps fault settings under one mutex; requests draw them through take(), and holdLate() waits on
 * a condition that setServing() signals.
 */
#include "sandbox/host/faults.h"

#include <algorithm>
#include <chrono>

namespace sandbox {

void InjectedFaults::failNext(int count) {
    std::lock_guard lock(mutex_);
    failing_ = std::max(0, count);
}

void InjectedFaults::slowNext(int count, double seconds) {
    std::lock_guard lock(mutex_);
    slow_ = std::max(0, count);
    slowSeconds_ = std::max(0.0, seconds);
}

void InjectedFaults::setDown(bool down) {
    std::lock_guard lock(mutex_);
    down_ = down;
}

// Being down wins and uses up no count; failures go before slow replies. After failNext(1) and
// slowNext(1, 2), calls give {500, 0}, {0, 2}, then {0, 0}.
std::pair<int, double> InjectedFaults::take() {
    std::lock_guard lock(mutex_);
    if (down_) return {503, 0};
    if (failing_ > 0) {
        --failing_;
        return {500, 0};
    }
    if (slow_ > 0) {
        --slow_;
        return {0, slowSeconds_};
    }
    return {0, 0};
}

void InjectedFaults::holdLate(double seconds) {
    if (seconds <= 0) return;
    std::unique_lock lock(mutex_);
    ++held_;
    // The wait releases the mutex, so other requests go on meanwhile.
    lateEnded_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !serving_; });
    --held_;
}

int InjectedFaults::held() {
    std::lock_guard lock(mutex_);
    return held_;
}

void InjectedFaults::setServing(bool serving) {
    {
        std::lock_guard lock(mutex_);
        serving_ = serving;
    }
    lateEnded_.notify_all();
}

}  // namespace sandbox
