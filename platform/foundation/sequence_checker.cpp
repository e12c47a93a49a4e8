/*
 * Decides whether the caller is on the owning sequence: a stored queue answers alone, otherwise
 * the weakly held loop does, and check() turns a no into a message on stderr and an abort.
 */
#include "platform/foundation/sequence_checker.h"

#include <cstdio>
#include <cstdlib>

namespace pf {

SequenceChecker::SequenceChecker(const std::shared_ptr<RunLoop>& loop) : loop_(loop) {}

SequenceChecker::SequenceChecker(const SerialQueue& queue) : queue_(&queue) {}

bool SequenceChecker::isCurrent() const {
    if (queue_) return queue_->isCurrent();
    auto loop = loop_.lock();
    return !loop || loop->isOwnerThread();
}

void SequenceChecker::check(const char* what) const {
    if (isCurrent()) return;
    std::fprintf(stderr, "fatal: %s called off its sequence (%s)\n", what,
                 queue_ ? queue_->name().c_str() : "the thread of its run loop");
    std::abort();
}

}  // namespace pf
