// Subscripts of the index classes: `index[i]` and `index[start:stop:step]`,
// read against the length of what the index holds (the text's characters or
// the documents), with negative indices and clamping as for `str` and `list`.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

namespace textrove::python {

// The items a subscript selects: `count` items, the k-th at
// start + k·step. `is_slice` tells a slice (which gives a sequence, maybe
// empty) from an integer index (one item).
struct Subscript {
    Py_ssize_t start = 0;
    Py_ssize_t step = 1;
    Py_ssize_t count = 0;
    bool is_slice = false;

    Py_ssize_t item(Py_ssize_t k) const { return start + k * step; }
};

// Reads `key`, an integer (or __index__) or a slice, against `length` items.
// Nothing with an exception set when the key is neither (TypeError) or an
// integer is out of range (IndexError "<class_name> index out of range").
std::optional<Subscript> parse_subscript(PyObject* key, Py_ssize_t length, const char* class_name);

}  // namespace textrove::python
