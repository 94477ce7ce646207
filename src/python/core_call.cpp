/*
 * Maps core failures to Python exceptions. PanicException signals a broken internal invariant, and
 * each ErrorKind becomes IndexError, ValueError or an errno-based OSError. The exception class is
 * built once, kept in an atomic, and then reused.
 */
#include "python/core_call.hpp"

#include <cerrno>

#include "python/py_ref.hpp"

namespace textrove::python {

PyObject* panic_exception_type() {
    // Created on first use and kept for the life of the process, like the classes.
    static std::atomic<PyObject*> type = nullptr;
    return created_once(type, [] {
        // BaseException as the base keeps the panic from being swallowed by ordinary `except
        // Exception` handlers.
        return PyErr_NewExceptionWithDoc(
            "textrove.PanicException",
            "An internal invariant of textrove was violated. The object the method was called on stays usable.",
            PyExc_BaseException, nullptr);
    });
}

void raise_panic(const char* message) {
    PyObject* type = panic_exception_type();
    // If the class cannot be created, the creation failure stays as the current exception.
    if (type != nullptr) PyErr_SetString(type, message);
}

void raise_core_error(const Error& error, PyObject* filename) {
    switch (error.kind) {
        case ErrorKind::index_error:
            PyErr_SetString(PyExc_IndexError, error.message);
            return;
        case ErrorKind::value_error:
            PyErr_SetString(PyExc_ValueError, error.message);
            return;
        case ErrorKind::os_error:
            // The errno is restored from the error value because
            // PyErr_SetFromErrnoWithFilenameObject reads it; a null filename gives an OSError with
            // no filename.
            errno = error.os_errno;
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename);
            return;
    }
}

}  // namespace textrove::python
