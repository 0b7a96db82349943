// A callable handed down for the time of one call and never kept past it.
// Unlike std::function it takes no memory of its own, whatever the callable
// captures: it refers to the callable, which must outlive it (a lambda
// passed as an argument lives to the end of the call).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quillet {

template <typename Signature>
class CallableRef;

template <typename Result, typename... Args>
class CallableRef<Result(Args...)> {
public:
    // None: bool() is false, and it must not be called.
    CallableRef() noexcept = default;

    // Stands for the callable itself, so it converts from one implicitly.
    template <typename Callable,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, CallableRef> &&
                                          std::is_invocable_r_v<Result, Callable&, Args...>>>
    CallableRef(Callable&& callable) noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, Args... args) -> Result {
              return (*static_cast<std::remove_reference_t<Callable>*>(object))(std::forward<Args>(args)...);
          }) {}

    explicit operator bool() const noexcept { return call_ != nullptr; }

    Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_ = nullptr;
    Result (*call_)(void*, Args...) = nullptr;
};

}  // namespace quillet
