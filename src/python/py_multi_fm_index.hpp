// The MultiFMIndex class.
#pragma once

#include <Python.h>

namespace textrove::python {

// The MultiFMIndex type object, built on first use; null with an exception
// set if it cannot be built.
PyTypeObject* multi_fm_index_type();

}  // namespace textrove::python
