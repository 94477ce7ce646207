/*
 * Converts bools, unsigned integers and per-document maps into new Python objects; both map
 * overloads share one template that converts each key and value and inserts them into a fresh
 * dict.
 */
#include "python/python_values.hpp"

#include "python/py_ref.hpp"

namespace textrove::python {

PyObject* to_python(bool value) { return PyBool_FromLong(value); }

PyObject* to_python(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

template <class Value>
static PyObject* dict_by_document(const std::map<std::uint64_t, Value>& by_document) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
    // std::map iterates in ascending key order, so the dict's insertion order is ascending
    // document order.
    for (const auto& [document, value] : by_document) {
        PyRef key = PyRef::steal(to_python(document));
        PyRef item = PyRef::steal(to_python(value));
        if (!key || !item || PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return nullptr;
    }
    return dict.release();
}

PyObject* to_python(const std::map<std::uint64_t, std::uint64_t>& counts) { return dict_by_document(counts); }

PyObject* to_python(const std::map<std::uint64_t, std::vector<std::uint64_t>>& offsets) {
    return dict_by_document(offsets);
}

}  // namespace textrove::python
