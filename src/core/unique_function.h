#pragma once
// A move-only `void()` callable: closures that own a channel sender or other
// move-only state cannot go into std::function.

#include <memory>
#include <type_traits>
#include <utility>

namespace zuvo {

class UniqueFunction {
public:
    UniqueFunction() = default;
    template<typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction>>>
    UniqueFunction(F&& f) : m_impl(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f)))
    {
    }

    explicit operator bool() const { return m_impl != nullptr; }
    void operator()() { m_impl->call(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call() = 0;
    };
    template<typename F>
    struct Impl final : Base {
        explicit Impl(F&& f) : fn(std::move(f)) { }
        explicit Impl(const F& f) : fn(f) { }
        void call() override { fn(); }
        F fn;
    };
    std::unique_ptr<Base> m_impl;
};

} // namespace zuvo
