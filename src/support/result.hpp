// A value or an error: the error type used at every boundary of the program. An error is a
// message for people and a kind for the code that has to decide what to do about it.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace qs {

// What went wrong, as far as the code that receives an error needs to tell.
enum class ErrorKind : std::uint8_t {
    kInvalidArgument,  // the input is malformed, of the wrong type or out of range
    kNotFound,         // the input names something that does not exist (any more)
    kRefused,          // well-formed, but not allowed: a limit reached, a state that forbids it
    kPlatform,         // the system, a library or the web engine failed at something it should do
    kEngineMissing,    // the web engine itself is not installed, or too old to use
};

struct Error {  // NOLINT(clang-analyzer-core.uninitialized.Assign): a false alarm inside mingw's std::variant
    std::string message;
    ErrorKind kind = ErrorKind::kInvalidArgument;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Error error)
        : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    [[nodiscard]] const std::string& error() const {
        assert(!ok());
        return std::get<1>(state_).message;
    }
    [[nodiscard]] ErrorKind error_kind() const {
        assert(!ok());
        return std::get<1>(state_).kind;
    }
    // The error, passed on as the caller's own result (QS_TRY below does this for most callers).
    [[nodiscard]] Error forward_error() const& { return std::get<1>(state_); }
    [[nodiscard]] Error forward_error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    [[nodiscard]] const std::string& error() const {
        assert(failed_);
        return error_.message;
    }
    [[nodiscard]] ErrorKind error_kind() const {
        assert(failed_);
        return error_.kind;
    }
    // The error, passed on as the caller's own result (QS_TRY below does this for most callers).
    [[nodiscard]] Error forward_error() const& { return error_; }
    [[nodiscard]] Error forward_error() && { return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

// An error of `kind`; without one, the input was at fault.
inline Error make_error(std::string message, ErrorKind kind = ErrorKind::kInvalidArgument) {
    return Error{std::move(message), kind};
}
inline Error make_error(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }

// The error of `result` with `context` put before its message ("reading the icon: <message>"); the
// kind stays.
template <typename Failed>
Error error_with_context(std::string_view context, Failed&& result) {
    Error error = std::forward<Failed>(result).forward_error();
    error.message.insert(0, std::string(context) + ": ");
    return error;
}

}  // namespace qs

// Evaluates a Result-returning expression and returns its error from the calling function when it
// failed: `QS_TRY(write(file));`. The calling function returns a Result (of any value type).
#define QS_TRY(...)                                             \
    do {                                                        \
        if (auto qs_try_result = (__VA_ARGS__); !qs_try_result) \
            return std::move(qs_try_result).forward_error();    \
    } while (false)

// Declares `name` with the value of a Result-returning expression, or returns its error from the
// calling function: `QS_TRY_ASSIGN(icon, load_icon(path));`.
#define QS_TRY_ASSIGN(name, ...)                                         \
    auto name##_result = (__VA_ARGS__);                                  \
    if (!name##_result) return std::move(name##_result).forward_error(); \
    auto name = std::move(name##_result).value()
