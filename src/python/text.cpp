/*
 * Reads a str's code units in place as a TextView of the width its kind stores, checks the
 * argument's type first when it comes from a caller, and builds new strs back from code unit spans
 * of each width.
 */
#include "python/text.hpp"

#include "python/core_call.hpp"

namespace textrove::python {

std::optional<TextView> text_view(PyObject* text) {
    const void* data = PyUnicode_DATA(text);
    // The length counts characters, which equals code units at every kind, since each kind stores
    // one unit per character.
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            return TextView(std::span(static_cast<const std::uint8_t*>(data), length));
        case PyUnicode_2BYTE_KIND:
            return TextView(std::span(static_cast<const std::uint16_t*>(data), length));
        case PyUnicode_4BYTE_KIND:
            return TextView(std::span(static_cast<const std::uint32_t*>(data), length));
        default:
            raise_panic("unsupported string kind");
            return std::nullopt;
    }
}

std::optional<TextView> argument_text_view(PyObject* argument, MethodName name, const char* parameter) {
    if (!PyUnicode_Check(argument)) {
        raise_argument_type_error(name, parameter, "str", argument);
        return std::nullopt;
    }
    // A str subclass passes PyUnicode_Check too, and is read through its own buffer in the same
    // way.
    return text_view(argument);
}

PyObject* str_from_elements(std::span<const std::uint8_t> elements) {
    return PyUnicode_FromKindAndData(PyUnicode_1BYTE_KIND, elements.data(), static_cast<Py_ssize_t>(elements.size()));
}

PyObject* str_from_elements(std::span<const std::uint16_t> elements) {
    return PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, elements.data(), static_cast<Py_ssize_t>(elements.size()));
}

PyObject* str_from_elements(std::span<const std::uint32_t> elements) {
    return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, elements.data(), static_cast<Py_ssize_t>(elements.size()));
}

}  // namespace textrove::python
