// Failures are results, never exceptions.
//
// A function that can fail returns Result<T> (or Result<T, E> with an error type of its own, such as the
// network's). PF_TRY returns early with the error, so the happy path reads straight down:
//
//     pf::Result<Config> load(const std::string& path) {
//         auto text = PF_TRY(pf::fs::readText(path));
//         return parseConfig(text);
//     }
#pragma once

#include <string>
#include <string_view>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace pf {

// Where a failure came from; `Error::code` is read in the terms of its domain.
enum class ErrorDomain {
    General,   // code: -1 or an operation's own number
    System,    // code: errno
    Database,  // code: the SQLite result code
    Network,   // code: the transfer library's error number, or the HTTP status
    Reply,     // a server reply that is not what its method promises; code: -1
    Parse,     // outside or stored data that does not read; code: the line (0 when none)
};

std::string_view toString(ErrorDomain domain);

struct Error {
    int code = 0;
    std::string message;
    ErrorDomain domain = ErrorDomain::General;
};

// A read of the alternative a Result does not hold: throws std::bad_variant_access, as a variant's would.
[[noreturn]] void badResultAccess();

// A value or an error, held in place. A tagged union rather than std::variant: the variant's machinery (its
// visitation tables, the bases of its special members) made every Result<T> cost the compiler several times as much
// to instantiate, in every translation unit that names one.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : ok_(true) { ::new (static_cast<void*>(std::addressof(value_))) T(std::move(value)); }
    Result(E error) : ok_(false) { ::new (static_cast<void*>(std::addressof(error_))) E(std::move(error)); }
    Result(const Result& other) requires std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>
        : ok_(other.ok_) {
        if (ok_)
            ::new (static_cast<void*>(std::addressof(value_))) T(other.value_);
        else
            ::new (static_cast<void*>(std::addressof(error_))) E(other.error_);
    }
    Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E>)
        : ok_(other.ok_) {
        if (ok_)
            ::new (static_cast<void*>(std::addressof(value_))) T(std::move(other.value_));
        else
            ::new (static_cast<void*>(std::addressof(error_))) E(std::move(other.error_));
    }
    Result& operator=(const Result& other) requires std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>
    {
        if (this != &other) *this = Result(other);
        return *this;
    }
    Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                               std::is_nothrow_move_constructible_v<E>) {
        if (this != &other) {
            destroy();
            ok_ = other.ok_;
            if (ok_)
                ::new (static_cast<void*>(std::addressof(value_))) T(std::move(other.value_));
            else
                ::new (static_cast<void*>(std::addressof(error_))) E(std::move(other.error_));
        }
        return *this;
    }
    ~Result() { destroy(); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    T& value() & { return checkedValue(); }
    const T& value() const& {
        if (!ok_) badResultAccess();
        return value_;
    }
    T value() && { return std::move(checkedValue()); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const& {
        if (ok_) badResultAccess();
        return error_;
    }
    E error() && {
        if (ok_) badResultAccess();
        return std::move(error_);
    }
    T valueOr(T fallback) const& { return ok_ ? value_ : std::move(fallback); }

private:
    T& checkedValue() {
        if (!ok_) badResultAccess();
        return value_;
    }
    void destroy() {
        if (ok_)
            value_.~T();
        else
            error_.~E();
    }

    union {
        T value_;
        E error_;
    };
    bool ok_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const {}
    const E& error() const& { return error_; }
    E error() && { return std::move(error_); }

private:
    E error_{};
    bool ok_ = true;
};

inline Error makeError(std::string message, int code = -1, ErrorDomain domain = ErrorDomain::General) {
    return Error{code, std::move(message), domain};
}
// `what` followed by the text of errno value `err`.
Error systemError(int err, const std::string& what);
inline Error parseError(std::string message, int line = 0) {
    return Error{line, std::move(message), ErrorDomain::Parse};
}

}  // namespace pf

// Evaluates a Result; on failure returns its error from the enclosing function, else gives its value.
#define PF_TRY(...)                                                          \
    ({                                                                       \
        auto pf_try_result_ = (__VA_ARGS__);                                 \
        if (!pf_try_result_.ok()) return std::move(pf_try_result_).error(); \
        std::move(pf_try_result_).value();                                   \
    })
