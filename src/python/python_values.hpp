// Conversion of core results to new Python objects: counts, positions and
// document indexes become int, lists are built at their final length in the
// core's order, per-document maps become dicts in ascending document order.
// Each returns null with an exception set on failure, and a long list also
// when a signal handler raises while it is filled (Ctrl-C).
#pragma once

#include <Python.h>

#include <cstdint>
#include <map>
#include <vector>

namespace textrove::python {

PyObject* to_python(bool value);
PyObject* to_python(std::uint64_t value);
PyObject* to_python(const std::vector<std::uint64_t>& values);
PyObject* to_python(const std::map<std::uint64_t, std::uint64_t>& counts);
PyObject* to_python(const std::map<std::uint64_t, std::vector<std::uint64_t>>& offsets);

}  // namespace textrove::python
