// Text conversion between Python strings and element sequences, and the width
// dispatch of patterns.
//
// A `str` is read in place through its PEP 393 representation: 8, 16 or 32
// bits per code unit, each code unit one Element whose value is the code
// point. CPython stores every string in the narrowest kind that holds all its
// characters, so a string of a wider kind than an index holds a character
// that occurs nowhere in that index.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "python/arguments.hpp"
#include "runtime/result.hpp"

namespace textrove::python {

// The code units of a string, in place; the variant index is the width tag
// (0, 1, 2 for 8, 16, 32 bits). Valid while the string is referenced.
using TextView =
    std::variant<std::span<const std::uint8_t>, std::span<const std::uint16_t>, std::span<const std::uint32_t>>;

// The number of code units (characters) in `text`.
inline std::size_t text_length(const TextView& text) {
    return std::visit([](auto units) { return units.size(); }, text);
}

// The element view of `text`, which must be a str (or subclass). On failure
// (an unknown string kind) returns nothing with PanicException set.
std::optional<TextView> text_view(PyObject* text);

// Checks that `argument` is a str or str subclass and takes its view; raises
// TypeError naming the method and argument otherwise.
std::optional<TextView> argument_text_view(PyObject* argument, MethodName name, const char* parameter);

// A new str holding exactly the given code units: every code unit becomes the
// code point of the same value, lone surrogates included, so a string read
// back from an index equals the one indexed.
PyObject* str_from_elements(std::span<const std::uint8_t> elements);
PyObject* str_from_elements(std::span<const std::uint16_t> elements);
PyObject* str_from_elements(std::span<const std::uint32_t> elements);

// Runs `query` on a pattern converted to the index's Element width: a pattern
// of that width is passed in place, a narrower one zero-extended into a copy.
// A wider pattern holds a character the index cannot contain, so the query is
// not run and its empty result (the value-initialised result) is returned.
template <class Element, class Query>
auto query_in_width(const TextView& pattern, Query&& query) {
    using Outcome = std::invoke_result_t<Query, std::span<const Element>>;
    using Value = typename Outcome::value_type;
    return std::visit(
        [&](auto view) -> Outcome {
            using PatternElement = std::remove_const_t<typename decltype(view)::element_type>;
            if constexpr (sizeof(PatternElement) == sizeof(Element)) {
                return query(std::span<const Element>(view));
            } else if constexpr (sizeof(PatternElement) < sizeof(Element)) {
                const std::vector<Element> widened(view.begin(), view.end());
                return query(std::span<const Element>(widened));
            } else {
                return Value{};
            }
        },
        pattern);
}

}  // namespace textrove::python
