// Result-or-error values for the core, and the exception for a broken
// invariant.
//
// A core operation that can fail on its input returns `Result<T>`: either its
// value or an `Error` naming the Python exception type the binding raises and
// a fixed message. A state that a correctly built structure never reaches
// throws InvariantViolation, and allocation failure throws std::bad_alloc.
// An index loaded from a file is an input too: where a query meets a state
// that no saved index holds, and that the load could not rule out without a
// pass over every row, it throws DamagedIndex. The binding maps them all at
// its one boundary (ErrorKind to its exception class, DamagedIndex to
// ValueError, InvariantViolation to PanicException, bad_alloc to
// MemoryError). The core knows nothing of Python.
#pragma once

#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

namespace textrove {

// Raised for a violated internal invariant: a state that a correctly built
// structure never reaches. The binding turns it into PanicException.
class InvariantViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Raised by a query over an index whose file passed the load's checks but
// holds structures that contradict each other in a way only a walk over the
// rows shows (an LF walk that meets no sample, a position past the text, a
// sentinel inside a text). The message starts "index file damaged:"; the
// binding raises it as ValueError.
class DamagedIndex : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ErrorKind {
    index_error,  // raised as IndexError
    value_error,  // raised as ValueError
    os_error,     // raised as OSError from `os_errno`, with the file's name
};

struct Error {
    ErrorKind kind;
    const char* message;  // static text, never owned
    int os_errno = 0;     // for os_error: the errno value

    friend bool operator==(const Error& a, const Error& b) {
        return a.kind == b.kind && std::string_view(a.message) == b.message;
    }
};

inline constexpr Error index_out_of_bounds{ErrorKind::index_error, "index out of bounds"};
inline constexpr Error kth_is_zero{ErrorKind::value_error, "kth must be greater than 0"};

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, error) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace textrove

// Propagates the error of a Result expression out of the enclosing function,
// otherwise binds its value: `TRY(auto row, base.lf_mapping(r));`.
#define TEXTROVE_CONCAT_INNER(a, b) a##b
#define TEXTROVE_CONCAT(a, b) TEXTROVE_CONCAT_INNER(a, b)
#define TEXTROVE_TRY_IMPL(tmp, decl, expr) \
    auto tmp = (expr);                     \
    if (!tmp.ok()) return tmp.error();     \
    decl = std::move(tmp).value()
#define TRY(decl, expr) TEXTROVE_TRY_IMPL(TEXTROVE_CONCAT(try_result_, __LINE__), decl, expr)
