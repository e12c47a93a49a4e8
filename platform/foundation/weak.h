// Callbacks that keep, or do not keep, their object alive: one way to write each.
//
//     request(..., pf::weakly(this, [](Screen& self, const Reply& reply) { self.show(reply); }));
//     timer_ = loop.every(1s, pf::weakBind(this, &Screen::tick));
//     request(..., [self = pf::retained(this)](const Reply& reply) { self->show(reply); });
//
// weakly/weakBind: the call does nothing once the object has gone. retained: the object lives until the callback
// has gone (a screen outlives its requests). The object must already be owned by a shared_ptr (views, screens,
// services made by the environment).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace pf {

// A shared_ptr of `self`'s own type, from the enable_shared_from_this of one of its bases.
template <class T>
std::shared_ptr<T> retained(T* self) {
    return std::static_pointer_cast<T>(self->shared_from_this());
}
template <class T>
std::weak_ptr<T> weakOf(T* self) {
    return retained(self);
}

// `fn(object, args...)` while the object lives; nothing after. Results are dropped.
template <class T, class F>
auto weakly(T* self, F fn) {
    return [weak = weakOf(self), fn = std::move(fn)](auto&&... args) {
        if (auto strong = weak.lock()) fn(*strong, std::forward<decltype(args)>(args)...);
    };
}
template <class T, class F>
auto weakly(const std::shared_ptr<T>& self, F fn) {
    return [weak = std::weak_ptr<T>(self), fn = std::move(fn)](auto&&... args) {
        if (auto strong = weak.lock()) fn(*strong, std::forward<decltype(args)>(args)...);
    };
}

// A member function of the object, called while the object lives.
template <class T, class C, class R, class... Args>
std::function<void(Args...)> weakBind(T* self, R (C::*method)(Args...)) {
    static_assert(std::is_base_of_v<C, T>);
    return [weak = weakOf(self), method](Args... args) {
        if (auto strong = weak.lock()) ((*strong).*method)(std::forward<Args>(args)...);
    };
}

}  // namespace pf
