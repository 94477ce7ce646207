// Argument parsing for the binding's methods, every one of which takes at
// most one required argument that may be given by position or by keyword,
// and at most one optional keyword-only argument.
// Errors are TypeErrors in CPython's usual wording, naming the method.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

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

// The required argument of a METH_FASTCALL | METH_KEYWORDS call and the
// keyword-only argument `keyword_only` (borrowed; null when not given).
// False with TypeError set.
bool argument_and_keyword(MethodName name, const char* parameter, const char* keyword_only, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames, PyObject** argument, PyObject** keyword_value);

// The same for a classic (args tuple, kwargs dict) call such as tp_new.
PyObject* single_argument(MethodName name, const char* parameter, PyObject* args, PyObject* kwargs);

// The file-system path that `path` (str, bytes or os.PathLike) names, or
// nothing with an exception set (TypeError, or ValueError for a NUL inside).
std::optional<std::string> file_system_path(PyObject* path);

// Sets TypeError "<name>() argument '<parameter>' must be <expected>, not <type>".
void raise_argument_type_error(MethodName name, const char* parameter, const char* expected, PyObject* argument);
// Sets TypeError "<name>() argument '<parameter>' item <index> must be
// <expected>, not <type>", for an item of an iterable argument.
void raise_item_type_error(MethodName name, const char* parameter, Py_ssize_t index, const char* expected,
                           PyObject* item);

}  // namespace textrove::python
