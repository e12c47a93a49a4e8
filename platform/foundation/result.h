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
#include <utility>
#include <variant>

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

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const& { return std::get<1>(v_); }
    E error() && { return std::get<1>(std::move(v_)); }
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E> v_;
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
