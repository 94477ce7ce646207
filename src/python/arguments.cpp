/*
 * Parses arguments for binding methods that take one required argument, given by position or by
 * name, plus at most one optional keyword-only argument. Two entry forms exist: the vectorcall
 * form (an argument array and a kwnames tuple) and the classic form (an args tuple and a kwargs
 * dict). Both return borrowed references. Every failure goes through raise_type_error, which
 * formats the qualified method name into CPython-style TypeError wording. Pointer helpers return
 * null on failure and argument_and_keyword returns false.
 */
#include "python/arguments.hpp"

namespace textrove::python {

namespace {

// "FMIndex.count" or "FMIndex", as CPython names methods and classes.
PyObject* qualified_name(MethodName name) {
    // An empty method string marks the constructor, so messages name the class alone, as in
    // "FMIndex()".
    if (name.method[0] == '\0') return PyUnicode_FromString(name.class_name);
    return PyUnicode_FromFormat("%s.%s", name.class_name, name.method);
}

template <class... Args>
PyObject* raise_type_error(MethodName name, const char* format, Args... args) {
    PyObject* qualified = qualified_name(name);
    // If the name string cannot be built, its exception (such as MemoryError) stays set in place
    // of the TypeError, and null is still returned.
    if (qualified != nullptr) {
        PyErr_Format(PyExc_TypeError, format, qualified, args...);
        Py_DECREF(qualified);
    }
    return nullptr;
}

PyObject* missing_argument(MethodName name, const char* parameter) {
    return raise_type_error(name, "%U() missing required argument '%s' (pos 1)", parameter);
}

PyObject* too_many_positional(MethodName name, Py_ssize_t given) {
    return raise_type_error(name, "%U() takes at most 1 argument (%zd given)", given);
}

PyObject* unexpected_keyword(MethodName name, PyObject* keyword) {
    return raise_type_error(name, "%U() got an unexpected keyword argument '%S'", keyword);
}

PyObject* given_twice(MethodName name, const char* parameter) {
    return raise_type_error(name, "argument for %U() given by name ('%s') and position (1)", parameter);
}

bool is_parameter(PyObject* keyword, const char* parameter) {
    return PyUnicode_Check(keyword) && PyUnicode_CompareWithASCIIString(keyword, parameter) == 0;
}

}  // namespace

bool argument_and_keyword(MethodName name, const char* parameter, const char* keyword_only, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames, PyObject** argument, PyObject** keyword_value) {
    // PyVectorcall_NARGS masks off the PY_VECTORCALL_ARGUMENTS_OFFSET flag bit that nargs may
    // carry.
    const Py_ssize_t positional = PyVectorcall_NARGS(nargs);
    // The error helpers always return null, so comparing their result with null turns each failure
    // into false.
    if (positional > 1) return too_many_positional(name, positional) != nullptr;
    *argument = positional == 1 ? args[0] : nullptr;
    *keyword_value = nullptr;
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < keywords; ++i) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, i);
        if (keyword_only != nullptr && is_parameter(keyword, keyword_only)) {
            *keyword_value = args[positional + i];
            continue;
        }
        // A keyword that is not a str, or names neither parameter, is reported as unexpected.
        if (!is_parameter(keyword, parameter)) return unexpected_keyword(name, keyword) != nullptr;
        if (*argument != nullptr) return given_twice(name, parameter) != nullptr;
        *argument = args[positional + i];
    }
    // Passing only the keyword-only argument still fails here, because the required one is absent.
    if (*argument == nullptr) return missing_argument(name, parameter) != nullptr;
    return true;
}

PyObject* single_argument(MethodName name, const char* parameter, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    PyObject* argument = nullptr;
    // Passing a null keyword_only means any keyword other than parameter is rejected, so this slot
    // is never filled.
    PyObject* no_keyword = nullptr;
    if (!argument_and_keyword(name, parameter, nullptr, args, nargs, kwnames, &argument, &no_keyword)) return nullptr;
    return argument;
}

PyObject* single_argument(MethodName name, const char* parameter, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    if (positional > 1) return too_many_positional(name, positional);
    PyObject* argument = positional == 1 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    if (kwargs != nullptr) {
        PyObject* keyword = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        // Dict keys are unique, so at most one entry can match; given_twice arises only when a
        // positional argument was also passed.
        while (PyDict_Next(kwargs, &position, &keyword, &value)) {
            if (!is_parameter(keyword, parameter)) return unexpected_keyword(name, keyword);
            if (argument != nullptr) return given_twice(name, parameter);
            argument = value;
        }
    }
    if (argument == nullptr) return missing_argument(name, parameter);
    return argument;
}

std::optional<std::string> file_system_path(PyObject* path) {
    PyObject* encoded = nullptr;
    // PyUnicode_FSConverter returns 0 with the exception already set; on success, encoded is a new
    // bytes reference that must be released.
    if (PyUnicode_FSConverter(path, &encoded) == 0) return std::nullopt;
    // The length comes from the bytes object rather than from a NUL search.
    std::string file(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    return file;
}

void raise_argument_type_error(MethodName name, const char* parameter, const char* expected, PyObject* argument) {
    // %.200s caps the type name at 200 bytes, following CPython's own messages.
    raise_type_error(name, "%U() argument '%s' must be %s, not %.200s", parameter, expected,
                     Py_TYPE(argument)->tp_name);
}

void raise_item_type_error(MethodName name, const char* parameter, Py_ssize_t index, const char* expected,
                           PyObject* item) {
    raise_type_error(name, "%U() argument '%s' item %zd must be %s, not %.200s", parameter, index, expected,
                     Py_TYPE(item)->tp_name);
}

}  // namespace textrove::python
