// Core work run with the interpreter lock released, and the core's error
// values raised as Python exceptions once the lock is back.
//
// - An error value of the core (IndexError, ValueError) is raised as that
//   exception with its message, unchanged; a failed file operation as
//   OSError from its errno, naming the file.
// - On the main thread, a signal handler that raises while the work runs
//   (KeyboardInterrupt on Ctrl-C) stops it within milliseconds: the core
//   throws Interrupted (see python/signal_polling.hpp).
// - C++ exceptions (Interrupted, std::bad_alloc, an InvariantViolation) pass
//   on: the lock is taken back as they unwind, and the entry point that the
//   interpreter called turns them into Python exceptions
//   (python/entry_point.hpp).
#pragma once

#include <Python.h>

#include <optional>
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
    std::optional<std::invoke_result_t<Work>> outcome;
    {
        InterruptibleReleasedGil released;
        outcome.emplace(std::forward<Work>(work)());
    }
    if (!outcome->ok()) {
        raise_core_error(outcome->error(), filename);
        return std::nullopt;
    }
    return std::move(*outcome).value();
}

}  // namespace textrove::python
