/*
 * Turns a Python subscript into a Subscript, using CPython's slice helpers for slices and
 * range-checking integers, with negative ones counted from the end.
 */
#include "python/subscript.hpp"

namespace textrove::python {

std::optional<Subscript> parse_subscript(PyObject* key, Py_ssize_t length, const char* class_name) {
    if (PySlice_Check(key)) {
        Subscript subscript;
        Py_ssize_t stop = 0;
        if (PySlice_Unpack(key, &subscript.start, &stop, &subscript.step) < 0) return std::nullopt;
        // Clamps start and stop and gives the item count: length 10 and [-3::2] give start 7,
        // count 2.
        subscript.count = PySlice_AdjustIndices(length, &subscript.start, &stop, subscript.step);
        subscript.is_slice = true;
        return subscript;
    }
    if (!PyIndex_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s indices must be integers or slices, not %.200s", class_name,
                     Py_TYPE(key)->tp_name);
        return std::nullopt;
    }
    Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (index == -1 && PyErr_Occurred()) return std::nullopt;
    // With length 5, -1 becomes 4, while -6 stays negative and fails below.
    if (index < 0) index += length;
    if (index < 0 || index >= length) {
        PyErr_Format(PyExc_IndexError, "%s index out of range", class_name);
        return std::nullopt;
    }
    return Subscript{index, 1, 1, false};
}

}  // namespace textrove::python
