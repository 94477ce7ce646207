// The binding's one failure boundary. Every function the interpreter calls
// (methods, type slots, the iterators' slots, the module initialiser) is
// entered through `entry_point<function>`, and the method and slot tables
// take functions only through `method<function>()` and `slot<function>()`,
// which wrap them so. No C++ exception reaches the interpreter, whatever a
// method forgets to catch: the wrapper catches it and sets the Python
// exception that corresponds to it, then returns the calling convention's
// failure value (null, or -1).
//
// - Interrupted: a signal handler raised while core work ran (KeyboardInterrupt
//   on Ctrl-C, see python/signal_polling.hpp); its exception is already set
//   and is returned as it is.
// - std::bad_alloc becomes MemoryError: a too-large input must not abort the
//   user's interpreter, and the object it was called on stays untouched.
// - DamagedIndex becomes ValueError: a query over an index loaded from a
//   damaged or hand-made file found it so (runtime/result.hpp).
// - Anything else is an internal failure and becomes PanicException, which
//   derives from BaseException so that it passes `except Exception` handlers.
//
// Core work that runs with the lock released (run_released) lets its
// exceptions pass: the guard that released the lock takes it back as they
// unwind, so they reach the wrapper with the lock held.
#pragma once

#include <Python.h>

#include <type_traits>

namespace textrove::python {

// Sets the Python exception for the C++ exception being handled. Call only
// from a catch block, with the interpreter lock held.
void raise_current_exception() noexcept;

namespace detail {

template <class Returned>
Returned failure_value() noexcept {
    if constexpr (std::is_pointer_v<Returned>) {
        return nullptr;
    } else {
        return -1;  // int and Py_ssize_t slots report failure as -1
    }
}

template <auto function>
struct Guarded;

template <class Returned, class... Arguments, Returned (*function)(Arguments...)>
struct Guarded<function> {
    static Returned call(Arguments... arguments) noexcept {
        try {
            return function(arguments...);
        } catch (...) {
            raise_current_exception();
            if constexpr (std::is_void_v<Returned>) {
                PyErr_WriteUnraisable(nullptr);  // deallocation has no caller to report to
            } else {
                return failure_value<Returned>();
            }
        }
    }
};

}  // namespace detail

// `function` entered through the failure boundary: the same signature, and
// noexcept.
template <auto function>
inline constexpr auto entry_point = &detail::Guarded<function>::call;

// A method table's entry for `function`. PyMethodDef stores every function
// as a PyCFunction; CPython casts it back by the calling-convention flags.
template <auto function>
PyCFunction method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry_point<function>));
}

// A type slot's entry for `function`.
template <auto function>
void* slot() {
    return reinterpret_cast<void*>(entry_point<function>);
}

}  // namespace textrove::python
