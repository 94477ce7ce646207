// Argument parsing for the binding's methods, every one of which takes at
// most one required argument that may be given by position or by keyword.
// Errors are TypeErrors in CPython's usual wording, naming the method.
#pragma once

#include <Python.h>

namespace textrove::python {

// A method as error messages name it: "FMIndex.count", or "FMIndex" for the
// constructor (empty `method`).
struct MethodName {
    const char* class_name;
    const char* method;
};

// The single argument of a METH_FASTCALL | METH_KEYWORDS call (borrowed), or
// null with TypeError set.
PyObject* single_argument(MethodName name, const char* parameter, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames);

// The same for a classic (args tuple, kwargs dict) call such as tp_new.
PyObject* single_argument(MethodName name, const char* parameter, PyObject* args, PyObject* kwargs);

// Sets TypeError "<name>() argument '<parameter>' must be <expected>, not <type>".
void raise_argument_type_error(MethodName name, const char* parameter, const char* expected, PyObject* argument);

}  // namespace textrove::python
