// PyRef: an owned reference to a Python object, released when it goes out of
// scope. Every reference the binding acquires has one obvious owner.
#pragma once

#include <Python.h>

#include <atomic>
#include <utility>

namespace textrove::python {

class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (may be null, e.g. after a failed call).
    static PyRef steal(PyObject* object) { return PyRef(object); }
    // Adds a reference to a borrowed object.
    static PyRef borrow(PyObject* object) {
        Py_XINCREF(object);
        return PyRef(object);
    }

    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept {
        Py_XSETREF(object_, std::exchange(other.object_, nullptr));
        return *this;
    }
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference to the caller.
    PyObject* release() { return std::exchange(object_, nullptr); }

private:
    explicit PyRef(PyObject* object) : object_(object) {}
    PyObject* object_ = nullptr;
};

// The object that `create()` (a new reference, or null with an exception set)
// makes on the first successful call, kept in `slot` for the life of the
// process; a borrowed reference. With the interpreter lock one thread creates
// it; on a free-threaded interpreter two threads may race, and the loser
// drops its own object and returns the winner's.
template <class Create>
PyObject* created_once(std::atomic<PyObject*>& slot, Create&& create) {
    PyObject* object = slot.load(std::memory_order_acquire);
    if (object != nullptr) return object;
    object = create();
    if (object == nullptr) return nullptr;
    PyObject* first = nullptr;
    if (slot.compare_exchange_strong(first, object, std::memory_order_acq_rel)) return object;
    Py_DECREF(object);
    return first;
}

}  // namespace textrove::python
