/*
 * Result<T> keeps a T or an Error in a variant, while the void form keeps only an optional Error,
 * empty on success. Functions return a plain value or an Error and the implicit constructors wrap
 * it; callers test ok() before reading either side. ZUVO_TRY folds that test into an expression
 * that leaves the enclosing function with the error or yields the value through detail::take.
 */
#pragma once
// A value or a user-facing error sentence. Errors are values: the sentence is written
// where the cause is known and passed up unchanged.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zuvo {

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) { }
    Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) { }

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        assert(ok());
        // With NDEBUG the assert is gone, but std::get still throws std::bad_variant_access when
        // an error is held.
        return std::get<0>(m_value);
    }
    const T& value() const&
    {
        assert(ok());
        return std::get<0>(m_value);
    }
    // Gives a reference into this object, so it must be used before a temporary Result ends.
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_value));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const
    {
        assert(!ok());
        return std::get<1>(m_value);
    }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> m_value;
};

template<>
class [[nodiscard]] Result<void> {
public:
    // Default construction means success, which is what `return {};` produces for a Status.
    Result() = default;
    Result(Error error) : m_error(std::move(error)) { }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const
    {
        assert(!ok());
        return *m_error;
    }
    const std::string& message() const { return error().message; }

private:
    std::optional<Error> m_error;
};

using Status = Result<void>;

inline Error make_error(std::string message)
{
    return Error { std::move(message) };
}

} // namespace zuvo

// Early return of an error: `auto x = TRY(f());` or `TRY(g());` for Status.
#define ZUVO_TRY(expr)                                                                                                 \
    ({                                                                                                                 \
        auto&& zuvo_try_result_ = (expr);                                                                              \
        if (!zuvo_try_result_.ok())                                                                                    \
            return zuvo_try_result_.error();                                                                           \
        ::zuvo::detail::take(std::move(zuvo_try_result_));                                                             \
    })
// Relies on statement expressions, a GNU extension. The return leaves the innermost function, so
// inside a lambda it ends only the lambda. Only the Error is returned, so the enclosing function's
// Result may hold another type.
#define TRY ZUVO_TRY

namespace zuvo::detail {
// Returns by value because the macro's local result ends with its block.
template<typename T>
T take(Result<T>&& r)
{
    return std::move(r).value();
}
// Gives the macro type void for a Status, so nothing is left to use.
inline void take(Result<void>&&) { }
} // namespace zuvo::detail
