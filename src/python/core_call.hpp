// The boundary between the binding and the core: core work runs with the
// interpreter lock released, and whatever goes wrong inside it becomes a
// Python exception once the lock is back.
//
// - An error value of the core (IndexError, ValueError) is raised as that
//   exception with its message, unchanged; a failed file operation as
//   OSError from its errno, naming the file.
// - std::bad_alloc becomes MemoryError: a too-large input must not abort the
//   user's interpreter, and the index it was meant for stays untouched.
// - On the main thread, a signal handler that raises while the work runs
//   (KeyboardInterrupt on Ctrl-C) stops it within milliseconds: the core
//   throws Interrupted, and the handler's exception is returned as it is
//   (see python/signal_polling.hpp).
// - Any other C++ exception is an internal failure and becomes
//   PanicException, which derives from BaseException so that it passes
//   through `except Exception` handlers.
// No C++ exception ever leaves this function.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "python/signal_polling.hpp"
#include "runtime/interruption.hpp"
#include "runtime/result.hpp"

namespace textrove::python {

// The PanicException class, created on first use; null with an exception set
// if it cannot be created.
PyObject* panic_exception_type();

// Sets PanicException with `message` as the current exception.
void raise_panic(const char* message);

// Sets the Python exception that corresponds to a core error; an OSError
// names `filename` if given.
void raise_core_error(const Error& error, PyObject* filename = nullptr);

// Runs `work` (returning a Result) with the interpreter lock released, and
// interruptible by signals on the main thread. Returns its value, or nothing
// with a Python exception set (an OSError naming `filename`, if given).
template <class Work>
auto run_released(Work&& work, PyObject* filename = nullptr)
    -> std::optional<typename std::invoke_result_t<Work>::value_type> {
    using Outcome = std::invoke_result_t<Work>;
    std::optional<Outcome> outcome;
    enum class Thrown { nothing, interrupted, memory, other } thrown = Thrown::nothing;
    std::string what;
    {
        InterruptibleReleasedGil released;
        try {
            outcome.emplace(std::forward<Work>(work)());
        } catch (const Interrupted&) {
            thrown = Thrown::interrupted;
        } catch (const std::bad_alloc&) {
            thrown = Thrown::memory;
        } catch (const std::exception& exception) {
            thrown = Thrown::other;
            what = exception.what();
        } catch (...) {
            thrown = Thrown::other;
            what = "unknown internal failure";
        }
    }
    switch (thrown) {
        case Thrown::interrupted:
            return std::nullopt;  // the signal handler's exception is set
        case Thrown::memory:
            PyErr_NoMemory();
            return std::nullopt;
        case Thrown::other:
            raise_panic(what.c_str());
            return std::nullopt;
        case Thrown::nothing:
            break;
    }
    if (!outcome->ok()) {
        raise_core_error(outcome->error(), filename);
        return std::nullopt;
    }
    return std::move(*outcome).value();
}

}  // namespace textrove::python
