#include "python/python_values.hpp"

#include "python/py_ref.hpp"

namespace textrove::python {

PyObject* to_python(bool value) { return PyBool_FromLong(value); }

PyObject* to_python(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

// A list of many million integers takes seconds to fill, all with the lock
// held: between stretches of this many items, pending signals get their
// handlers run, so that Ctrl-C stops the filling too.
constexpr std::size_t items_between_signal_checks = std::size_t{1} << 16;

PyObject* to_python(const std::vector<std::uint64_t>& values) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % items_between_signal_checks == items_between_signal_checks - 1 && PyErr_CheckSignals() < 0) {
            return nullptr;
        }
        PyObject* item = to_python(values[i]);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

template <class Value>
static PyObject* dict_by_document(const std::map<std::uint64_t, Value>& by_document) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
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
