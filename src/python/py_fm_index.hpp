// The FMIndex class.
#pragma once

#include <Python.h>

namespace textrove::python {

// The FMIndex type object, built on first use; null with an exception set if
// it cannot be built.
PyTypeObject* fm_index_type();

}  // namespace textrove::python
