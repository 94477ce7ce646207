// Batch queries: one method call that answers a query for every pattern of
// an iterable, in the iterable's order.
//
// The patterns are taken first, with the interpreter lock held: the
// iterable is read into a list of our own (so no other thread can change
// what the views below point into), and each item must be a str; the first
// that is not raises TypeError before any search. Then, with the lock
// released once, every pattern is brought to the index's width and the core
// answers them all in one call, which runs their backward searches side by
// side and splits a large batch between the CPUs. A pattern that cannot
// occur (longer than every indexed string, or holding a character wider
// than the index's) gets the query's empty answer without a search, as in
// the single forms.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "python/arguments.hpp"
#include "python/core_call.hpp"
#include "python/index_object.hpp"
#include "python/literal_text.hpp"
#include "python/py_ref.hpp"
#include "python/python_values.hpp"
#include "python/text.hpp"
#include "runtime/result.hpp"

namespace textrove::python {

// A batch query: its Python method and the core call that answers a batch
// (a span of patterns, each a span of Elements) with one value per pattern.
template <LiteralName method_name, auto core_call>
struct BatchQuery {
    static constexpr const char* name = method_name.text;
    static auto run(const auto& index, auto patterns) { return core_call(index, patterns); }
};

using CountManyQuery = BatchQuery<"count_many", [](const auto& index, auto p) { return index.count_many(p); }>;
using CountAllManyQuery = BatchQuery<"count_many", [](const auto& index, auto p) { return index.count_all_many(p); }>;
using ContainsManyQuery = BatchQuery<"contains_many", [](const auto& index, auto p) { return index.contains_many(p); }>;
using LocateManyQuery = BatchQuery<"locate_many", [](const auto& index, auto p) { return index.locate_many(p); }>;

// The patterns of a batch, read from the iterable `argument` into `owner`
// (a new list that keeps them alive); nothing with TypeError set when it is
// no iterable or holds something other than a str.
inline std::optional<std::vector<TextView>> batch_patterns(MethodName name, PyObject* argument, PyRef& owner) {
    PyRef iterator = PyRef::steal(PyObject_GetIter(argument));
    if (!iterator) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            raise_argument_type_error(name, "patterns", "an iterable of str", argument);
        }
        return std::nullopt;
    }
    owner = PyRef::steal(PySequence_List(iterator.get()));
    if (!owner) return std::nullopt;
    const Py_ssize_t count = PyList_GET_SIZE(owner.get());
    std::vector<TextView> patterns;
    patterns.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PyList_GET_ITEM(owner.get(), i);
        if (!PyUnicode_Check(item)) {
            raise_item_type_error(name, "patterns", i, "str", item);
            return std::nullopt;
        }
        const auto view = text_view(item);
        if (!view) return std::nullopt;
        patterns.push_back(*view);
    }
    return patterns;
}

// Answers `Query` for each of `patterns` in the index's Element width: the
// patterns that may occur go to the core in one batch, the others get the
// empty answer.
template <class Element, class Query, class Index>
auto answer_batch(const Index& index, std::span<const TextView> patterns, std::uint64_t longest_text) {
    std::vector<std::span<const Element>> searched;
    std::vector<std::size_t> slot_of_searched;
    // Copies of the narrower patterns: a vector keeps its buffer when it is
    // moved, so the spans stay valid as this list grows.
    std::vector<std::vector<Element>> widened;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (text_length(patterns[i]) > longest_text) continue;
        std::visit(
            [&](auto view) {
                using PatternElement = std::remove_const_t<typename decltype(view)::element_type>;
                if constexpr (sizeof(PatternElement) == sizeof(Element)) {
                    searched.push_back(std::span<const Element>(view));
                    slot_of_searched.push_back(i);
                } else if constexpr (sizeof(PatternElement) < sizeof(Element)) {
                    searched.push_back(widened.emplace_back(view.begin(), view.end()));
                    slot_of_searched.push_back(i);
                }
            },
            patterns[i]);
    }
    const auto found = Query::run(index, std::span<const std::span<const Element>>(searched));
    using Answer = typename std::decay_t<decltype(found)>::value_type;
    std::vector<Answer> answers(patterns.size());
    for (std::size_t j = 0; j < searched.size(); ++j) answers[slot_of_searched[j]] = found[j];
    return Result<std::vector<Answer>>(std::move(answers));
}

// A fast-call method answering `Query` for every pattern of its iterable
// argument with a list.
template <class Object, class Query>
PyObject* batch_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return nullptr;
    const MethodName name{Object::class_name, Query::name};
    PyObject* argument = single_argument(name, "patterns", args, nargs, kwnames);
    if (argument == nullptr) return nullptr;
    PyRef owner;
    const auto patterns = batch_patterns(name, argument, owner);
    if (!patterns) return nullptr;
    const auto answers = run_released([&] {
        return std::visit(
            [&](const auto& index) {
                using Element = typename std::decay_t<decltype(*index)>::Sym::Element;
                return answer_batch<Element, Query>(*index, *patterns, object->longest_text);
            },
            object->index);
    });
    if (!answers) return nullptr;
    return to_python(*answers);
}

}  // namespace textrove::python
