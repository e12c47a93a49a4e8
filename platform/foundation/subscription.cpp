/*
 * Ends an observation at most once: a zero token marks an empty handle, and a move leaves zero
 * behind in its source.
 */
#include "platform/foundation/subscription.h"

namespace pf {

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        source_ = std::move(other.source_);
        token_ = std::exchange(other.token_, 0);
    }
    return *this;
}

void Subscription::reset() {
    if (token_ == 0) return;
    if (auto source = source_.lock()) source->remove(token_);
    token_ = 0;
    source_.reset();
}

}  // namespace pf
