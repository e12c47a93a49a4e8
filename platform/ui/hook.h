// Hook points: a chain of functions wrapped around one of the layer's own
// operations. Application code installs its hooks once at start-up; each
// installed hook receives `next`, which runs the hooks installed before it and,
// at the end of the chain, the layer's own operation. A hook that does not call
// `next` replaces (or vetoes) the operation.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace pf::ui {

template <class Signature>
class Hook;

template <class R, class... Args>
class Hook<R(Args...)> {
public:
    using Next = std::function<R(Args...)>;
    using Fn = std::function<R(Args..., const Next& next)>;

    // The last installed hook runs first.
    void install(Fn fn) {
        if (fn) chain_.push_back(std::make_shared<Fn>(std::move(fn)));
    }
    void reset() { chain_.clear(); }
    bool empty() const { return chain_.empty(); }

    // Runs the chain around `operation`. A hook may keep `next` and call it later.
    R call(Args... args, Next operation) const {
        // A snapshot: hooks installed while this runs do not disturb it.
        auto chain = std::make_shared<const std::vector<std::shared_ptr<Fn>>>(chain_);
        auto op = std::make_shared<const Next>(std::move(operation));
        return step(chain, chain->size(), op, args...);
    }

private:
    using Chain = std::shared_ptr<const std::vector<std::shared_ptr<Fn>>>;
    static R step(const Chain& chain, std::size_t n, const std::shared_ptr<const Next>& operation, Args... args) {
        if (n == 0) return (*operation)(args...);
        Next next = [chain, n, operation](Args... a) -> R { return step(chain, n - 1, operation, a...); };
        return (*(*chain)[n - 1])(args..., next);
    }

    std::vector<std::shared_ptr<Fn>> chain_;
};

}  // namespace pf::ui
