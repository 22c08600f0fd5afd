#pragma once
// Two rules for callbacks, used by every place that calls code it was handed.
//
// An exception escaping a callback is a programming error: nothing above the caller
// can know what state the callback left behind. It is logged with where it happened
// and the process stops (std::abort), on every thread and queue alike.
//
// A callback that belongs to an owner held weakly runs only while the owner lives:
// bindWeak(weakOwner, &Owner::method) or bindWeak(weakOwner, [](Owner& self, args...) {...}).
// Arguments the callable does not take are dropped, so a method without parameters
// can answer a callback that passes some.

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

[[noreturn]] void callbackThrew(const char* where, std::exception_ptr error) noexcept;

// Runs f(args...) under the rule above.
template <class F, class... Args>
void invokeCallback(const char* where, F&& f, Args&&... args) noexcept {
    try {
        std::invoke(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (...) {
        callbackThrew(where, std::current_exception());
    }
}

// Self names the owner's own class when the weak pointer is of a base class (as
// weak_from_this() is in a subclass): bindWeak<TableView>(weak_from_this(), ...).
template <class Self = void, class T, class F>
auto bindWeak(std::weak_ptr<T> owner, F f) {
    using Owner = std::conditional_t<std::is_void_v<Self>, T, Self>;
    static_assert(std::is_base_of_v<T, Owner>, "the owner must be a T");
    return [owner = std::move(owner), f = std::move(f)](auto&&... args) {
        auto self = owner.lock();
        if (!self) return;
        auto& me = static_cast<Owner&>(*self);
        if constexpr (std::is_invocable_v<F&, Owner&, decltype(args)...>)
            std::invoke(f, me, std::forward<decltype(args)>(args)...);
        else
            std::invoke(f, me);
    };
}

template <class Self = void, class T, class F>
auto bindWeak(const std::shared_ptr<T>& owner, F f) {
    return bindWeak<Self>(std::weak_ptr<T>(owner), std::move(f));
}

}  // namespace platform
