// Conversion of core results to new Python objects: counts, positions and
// document indexes become int, lists are built at their final length in the
// core's order, per-document maps become dicts in ascending document order.
// Each returns null with an exception set on failure, and a long list also
// when a signal handler raises while it is filled (Ctrl-C).
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace textrove::python {

PyObject* to_python(bool value);
PyObject* to_python(std::uint64_t value);
PyObject* to_python(const std::map<std::uint64_t, std::uint64_t>& counts);
PyObject* to_python(const std::map<std::uint64_t, std::vector<std::uint64_t>>& offsets);

// A list of many million items takes seconds to fill, all with the lock
// held: between stretches of this many items, pending signals get their
// handlers run, so that Ctrl-C stops the filling too.
inline constexpr std::size_t items_between_signal_checks = std::size_t{1} << 16;

// A list of the values' Python values.
template <class Value>
PyObject* to_python(const std::vector<Value>& values) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = nullptr;
        if (i % items_between_signal_checks != items_between_signal_checks - 1 || PyErr_CheckSignals() == 0) {
            item = to_python(static_cast<const Value&>(values[i]));
        }
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

}  // namespace textrove::python
