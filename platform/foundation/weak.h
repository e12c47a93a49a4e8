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

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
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

namespace detail {
// The first sizeof...(Params) of the arguments convert to the parameters.
template <class Arguments, class Parameters, std::size_t... I>
constexpr bool leadingConvert(std::index_sequence<I...>) {
    return (std::is_convertible_v<std::tuple_element_t<I, Arguments>, std::tuple_element_t<I, Parameters>> && ...);
}
template <class Parameters, class Arguments>
constexpr bool takesLeading() {
    constexpr std::size_t n = std::tuple_size_v<Parameters>;
    if constexpr (std::tuple_size_v<Arguments> < n) return false;
    else return leadingConvert<Arguments, Parameters>(std::make_index_sequence<n>{});
}
}  // namespace detail

// A member function of the object, called while the object lives, with the leading arguments it takes: a member
// of fewer parameters than the callback is given drops the rest (a control's action calls `void tapped()`).
template <class T, class C, class R, class... Params>
auto weakBind(T* self, R (C::*method)(Params...)) {
    static_assert(std::is_base_of_v<C, T>);
    return [weak = weakOf(self), method]<class... Args>(Args&&... args)
        requires(detail::takesLeading<std::tuple<Params...>, std::tuple<Args&&...>>())
    {
        auto strong = weak.lock();
        if (!strong) return;
        if constexpr (sizeof...(Params) == 0) {
            ((*strong).*method)();
        } else {
            auto all = std::forward_as_tuple(std::forward<Args>(args)...);
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((*strong).*method)(std::get<I>(std::move(all))...);
            }(std::make_index_sequence<sizeof...(Params)>{});
        }
    };
}

}  // namespace pf
