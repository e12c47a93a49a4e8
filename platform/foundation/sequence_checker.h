// A check that an object is used on the sequence that owns it: the thread that drives a run loop, or one serial
// queue. It costs one comparison of thread ids and is always on, as checkMainThread (environment.h) is for
// screens: a call from elsewhere aborts with a message naming the call and the sequence. An object owned by one
// sequence keeps a checker and starts each member that must run there with `sequence_.check("Class::member")`.
#pragma once

#include <memory>

#include "platform/foundation/run_loop.h"

namespace pf {

class SequenceChecker {
public:
    // The thread that drives the loop when a check runs. Once the loop has gone, nothing is checked.
    explicit SequenceChecker(const std::shared_ptr<RunLoop>& loop);
    // The queue's thread. The queue outlives every check (its owner keeps both).
    explicit SequenceChecker(const SerialQueue& queue);

    bool isCurrent() const;
    // Aborts unless called on the sequence.
    void check(const char* what) const;

private:
    std::weak_ptr<RunLoop> loop_;
    const SerialQueue* queue_ = nullptr;
};

}  // namespace pf
