#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace quavine {

/// No reason beyond the error number.
struct TNoReason
{
    bool operator==(const TNoReason&) const = default;
};

/// Why a call failed: the system's error number, and the call's own reason where the number
/// alone does not say it. The number is 0 only where no system call failed and the reason alone
/// tells what went wrong.
template <typename TReason = TNoReason>
struct TFailure
{
    int Error = 0;
    TReason Reason{};
};

/// A failure of `error` for `reason`.
template <typename TReason = TNoReason>
TFailure<TReason> Failed(int error, TReason reason = {})
{
    return {error, std::move(reason)};
}

/// What an engine call that can fail gives: its value, or the failure that kept it from one,
/// rather than state left on the object for the caller to ask after, or an out-parameter.
template <typename T, typename TReason = TNoReason>
class [[nodiscard]] TExpected
{
public:
    /// A default value, as a call that has not failed yet holds.
    template <typename U = T, typename = std::enable_if_t<std::is_default_constructible_v<U>>>
    TExpected() : m_state(std::in_place_index<0>)
    {}
    TExpected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    TExpected(TFailure<TReason> failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool HasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    /// The value; asking a failure for one ends the program, as a logic error would.
    T& Value() &
    {
        if (!HasValue())
            std::terminate();
        return *std::get_if<0>(&m_state);
    }
    const T& Value() const&
    {
        if (!HasValue())
            std::terminate();
        return *std::get_if<0>(&m_state);
    }
    T&& Value() && { return std::move(Value()); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    /// The error number: 0 when there is a value, or for a failure that its reason alone tells.
    int Error() const { return HasValue() ? 0 : std::get_if<1>(&m_state)->Error; }
    /// Why it failed; the default reason where there is a value.
    const TReason& Reason() const
    {
        static const TReason None{};
        return HasValue() ? None : std::get_if<1>(&m_state)->Reason;
    }

private:
    std::variant<T, TFailure<TReason>> m_state;
};

/// A call that gives nothing but whether it went through; its failures always carry an errno.
template <typename TReason>
class [[nodiscard]] TExpected<void, TReason>
{
public:
    TExpected() = default;
    TExpected(TFailure<TReason> failure) : m_failure(std::move(failure)) {}
    /// From an errno value as the system gives it: 0 is success, and the reason is dropped then.
    static TExpected FromError(int error, TReason reason = {})
    {
        return error == 0 ? TExpected() : TExpected(TFailure<TReason>{error, std::move(reason)});
    }

    bool HasValue() const { return m_failure.Error == 0; }
    explicit operator bool() const { return HasValue(); }
    int Error() const { return m_failure.Error; }
    /// Why it failed; the default reason where it did not.
    const TReason& Reason() const { return m_failure.Reason; }

private:
    TFailure<TReason> m_failure;
};

} // namespace quavine
