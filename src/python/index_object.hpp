// The object state shared by the two index classes, and the method bodies
// they have in common.
//
// An index object holds one width-tagged shared reference to an immutable
// core index: a variant over the three Element widths whose alternative index
// is the width tag (0, 1, 2 for 8, 16, 32 bits). Copies of the object and the
// iterators made from it hold further references; the core index is freed with
// the last one. `std::shared_ptr` counts them atomically.
//
// The classes are mutable types, so Python code can replace `__new__` and
// allocate an instance through `object.__new__`, which never runs our tp_new.
// tp_alloc zero-fills the object: such an instance reads `built` as false and
// its `index` was never constructed. Every slot and method reaches the object
// through `built_object`, which refuses it with TypeError.
//
// Every method reads the same way: parse the argument, check its type and take
// the pattern's element view with the interpreter lock held; release the lock,
// dispatch once on the index's width, convert the pattern to that width and
// run the core query; take the lock back and build the Python result. A
// pattern longer than every indexed string skips the core: it occurs nowhere.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "index/index_file.hpp"
#include "python/arguments.hpp"
#include "python/core_call.hpp"
#include "python/py_ref.hpp"
#include "python/python_values.hpp"
#include "python/text.hpp"

namespace textrove::python {

template <template <class> class CoreIndex>
using SharedIndex = SharedIndexOfAnyWidth<CoreIndex>;

template <template <class> class CoreIndex>
struct IndexObject {
    template <class Element>
    using Core = CoreIndex<Element>;
    using Index = SharedIndex<CoreIndex>;

    PyObject_HEAD
    bool built;
    Index index;
    // The length of the longest string indexed (the text, or the longest
    // document): a longer pattern occurs nowhere, and is answered without
    // converting it for the core.
    std::uint64_t longest_text;
};

// A name given as a template argument: a string literal's characters.
template <std::size_t size>
struct LiteralName {
    constexpr LiteralName(const char (&literal)[size]) { std::copy_n(literal, size, text); }
    char text[size];
};

// A pattern query: its Python method, the method's parameter, and the core
// call that answers it.
template <LiteralName method_name, LiteralName parameter_name, auto core_call>
struct PatternQuery {
    static constexpr const char* name = method_name.text;
    static constexpr const char* parameter = parameter_name.text;
    static auto run(const auto& index, auto pattern) { return core_call(index, pattern); }
};

using CountQuery = PatternQuery<"count", "pattern", [](const auto& index, auto p) { return index.count(p); }>;
using CountAllQuery =
    PatternQuery<"count_all", "pattern", [](const auto& index, auto p) { return index.count_all(p); }>;
using LocateQuery = PatternQuery<"locate", "pattern", [](const auto& index, auto p) { return index.locate(p); }>;
using ContainsQuery = PatternQuery<"contains", "pattern", [](const auto& index, auto p) { return index.contains(p); }>;
using StartsWithQuery =
    PatternQuery<"startswith", "prefix", [](const auto& index, auto p) { return index.starts_with(p); }>;
using EndsWithQuery = PatternQuery<"endswith", "suffix", [](const auto& index, auto p) { return index.ends_with(p); }>;
using RangeSearchQuery =
    PatternQuery<"iter_locate", "pattern", [](const auto& index, auto p) { return index.range_search(p); }>;

// The value a query returns, the same for every width.
template <class Object, class Query>
using QueryValue = typename decltype(Query::run(
    std::declval<const typename std::variant_alternative_t<0, decltype(Object::index)>::element_type&>(),
    std::span<const std::uint8_t>{}))::value_type;

template <class Object>
Object& as_index_object(PyObject* self) {
    return *reinterpret_cast<Object*>(self);
}

// The object behind `self` if its index was built; otherwise null with
// TypeError set.
template <class Object>
Object* built_object(PyObject* self) {
    Object& object = as_index_object<Object>(self);
    if (!object.built) {
        PyErr_Format(PyExc_TypeError, "%s object is not initialised", Object::class_name);
        return nullptr;
    }
    return &object;
}

// Allocates an instance of `type` holding `index`, whose longest string has
// `longest_text` characters; null with an exception set on failure.
template <class Object, class Index>
PyObject* new_index_object(PyTypeObject* type, Index index, std::uint64_t longest_text) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    Object& object = as_index_object<Object>(self);
    new (&object.index) decltype(Object::index)(std::move(index));
    object.longest_text = longest_text;
    object.built = true;
    return self;
}

template <class Object>
void dealloc_index_object(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Object& object = as_index_object<Object>(self);
    if (object.built) std::destroy_at(&object.index);
    type->tp_free(self);
    Py_DECREF(type);  // instances of heap types own a reference to their type
}

// Runs `Query` on `pattern` with the interpreter lock released, in the index's
// width. Returns the core's result, or nothing with an exception set.
template <class Object, class Query>
std::optional<QueryValue<Object, Query>> run_query(PyObject* self, const TextView& pattern) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return std::nullopt;
    // The query's empty result, before the pattern is converted: a long
    // narrow pattern would otherwise be widened into a copy far larger than
    // the index.
    if (text_length(pattern) > object->longest_text) return QueryValue<Object, Query>{};
    return run_released([&] {
        return std::visit(
            [&](const auto& index) {
                using Element = typename std::decay_t<decltype(*index)>::Sym::Element;
                return query_in_width<Element>(
                    pattern, [&](std::span<const Element> elements) { return Query::run(*index, elements); });
            },
            object->index);
    });
}

// Runs `Query` for the pattern argument of a fast-call method. Returns the
// core's result, or nothing with an exception set.
template <class Object, class Query>
std::optional<QueryValue<Object, Query>> run_pattern_query(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                                           PyObject* kwnames) {
    const MethodName name{Object::class_name, Query::name};
    PyObject* argument = single_argument(name, Query::parameter, args, nargs, kwnames);
    if (argument == nullptr) return std::nullopt;
    const auto pattern = argument_text_view(argument, name, Query::parameter);
    if (!pattern) return std::nullopt;
    return run_query<Object, Query>(self, *pattern);
}

// A fast-call method answering `Query` with a Python value.
template <class Object, class Query>
PyObject* pattern_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const auto result = run_pattern_query<Object, Query>(self, args, nargs, kwnames);
    if (!result) return nullptr;
    return to_python(*result);
}

// PyMethodDef stores every function as a PyCFunction; CPython casts it back
// by the calling-convention flags.
template <auto function>
PyCFunction as_method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// `pattern in index`: the object's `contains`.
template <class Object>
int contains_slot(PyObject* self, PyObject* pattern) {
    if (!PyUnicode_Check(pattern)) {
        PyErr_Format(PyExc_TypeError, "'in <%s>' requires string as left operand, not %.200s", Object::class_name,
                     Py_TYPE(pattern)->tp_name);
        return -1;
    }
    const auto view = text_view(pattern);
    if (!view) return -1;
    const auto found = run_query<Object, ContainsQuery>(self, *view);
    if (!found) return -1;
    return *found ? 1 : 0;
}

// A new object of the same class sharing the same immutable core index: a
// deep copy is as cheap as a shallow one and answers identically.
template <class Object>
PyObject* copy_method(PyObject* self, PyObject*) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return nullptr;
    return new_index_object<Object>(Py_TYPE(self), object->index, object->longest_text);
}

template <class Object>
PyObject* deepcopy_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (single_argument({Object::class_name, "__deepcopy__"}, "_memo", args, nargs, kwnames) == nullptr) {
        return nullptr;
    }
    return copy_method<Object>(self, nullptr);
}

// index.save(path): writes the index's file with the lock released.
template <class Object>
PyObject* save_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return nullptr;
    PyObject* path = single_argument({Object::class_name, "save"}, "path", args, nargs, kwnames);
    if (path == nullptr) return nullptr;
    const auto file = file_system_path(path);
    if (!file) return nullptr;
    const auto saved = run_released(
        [&] { return std::visit([&](const auto& index) { return save_index_file(*index, *file); }, object->index); },
        path);
    if (!saved) return nullptr;
    Py_RETURN_NONE;
}

// A new instance of `type` holding `index`, built, loaded or unpickled; its
// longest string is read from the index.
template <class Object>
PyObject* new_object_holding(PyTypeObject* type, typename Object::Index index) {
    const std::uint64_t longest_text =
        std::visit([](const auto& loaded) { return Object::longest_text_of(*loaded); }, index);
    return new_index_object<Object>(type, std::move(index), longest_text);
}

// Class.load(path, *, mmap=True): the index saved in the file at `path`,
// mapped (its arrays read in place from the page cache) or read into memory,
// with the lock released.
template <class Object>
PyObject* load_method(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* path = nullptr;
    PyObject* mmap_flag = nullptr;
    if (!argument_and_keyword({Object::class_name, "load"}, "path", "mmap", args, nargs, kwnames, &path, &mmap_flag)) {
        return nullptr;
    }
    const int mapped = mmap_flag == nullptr ? 1 : PyObject_IsTrue(mmap_flag);
    if (mapped < 0) return nullptr;
    const auto file = file_system_path(path);
    if (!file) return nullptr;
    auto index = run_released(
        [&]() -> Result<typename Object::Index> {
            TRY(SharedArray<std::byte> bytes, mapped ? map_file(*file) : read_file(*file));
            return load_index<Object::template Core>(std::move(bytes));
        },
        path);
    if (!index) return nullptr;
    return new_object_holding<Object>(reinterpret_cast<PyTypeObject*>(type), std::move(*index));
}

// Class._from_bytes(data): the index whose file's bytes `data` holds, as
// pickling makes them; they are copied, so the index owns its memory.
template <class Object>
PyObject* from_bytes_method(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* data = single_argument({Object::class_name, "_from_bytes"}, "data", args, nargs, kwnames);
    if (data == nullptr) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) return nullptr;
    auto index = run_released([&] {
        return load_index<Object::template Core>(
            aligned_copy({static_cast<const std::byte*>(view.buf), static_cast<std::size_t>(view.len)}));
    });
    PyBuffer_Release(&view);
    if (!index) return nullptr;
    return new_object_holding<Object>(reinterpret_cast<PyTypeObject*>(type), std::move(*index));
}

// Pickling by the index's file: unpickling calls the class's `_from_bytes`
// with the bytes that `save` would write, which load without rebuilding the
// index. Pickle stores the class by reference, as textrove.FMIndex or
// textrove.MultiFMIndex.
template <class Object>
PyObject* reduce_method(PyObject* self, PyObject*) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            const ArchiveWriter archive = index_archive(*index);
            const PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(nullptr, archive.size()));
            if (!bytes) return nullptr;
            // Nothing else sees the new bytes object before it is returned.
            char* into = PyBytes_AS_STRING(bytes.get());
            const auto written = run_released([&] {
                archive.write([&](std::span<const std::byte> piece) {
                    std::memcpy(into, piece.data(), piece.size());
                    into += piece.size();
                });
                return Result<bool>(true);
            });
            if (!written) return nullptr;
            const PyRef rebuild =
                PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "_from_bytes"));
            if (!rebuild) return nullptr;
            return Py_BuildValue("(O(O))", rebuild.get(), bytes.get());
        },
        object->index);
}

// The bytes the object holds: its own and its core index's, which copies of
// the object share.
template <class Object>
PyObject* sizeof_method(PyObject* self, PyObject*) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return nullptr;
    const std::uint64_t core_bytes =
        std::visit([](const auto& index) { return Object::core_size_in_bytes(*index); }, object->index);
    return PyLong_FromUnsignedLongLong(static_cast<std::uint64_t>(Py_TYPE(self)->tp_basicsize) + core_bytes);
}

// Reads the core index back (`values`) and shapes it with `assemble`, both
// with the lock released; converts the result with `to_python_object` once
// the lock is back.
template <class Object, class Assemble, class Convert>
PyObject* with_values(PyObject* self, Assemble&& assemble, Convert&& to_python_object) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            const auto assembled = run_released([&]() -> Result<decltype(assemble(*index->values()))> {
                TRY(auto values, index->values());
                return assemble(std::move(values));
            });
            if (!assembled) return nullptr;
            return to_python_object(*assembled);
        },
        object->index);
}

// Passes the values on unchanged, for conversions that need no assembly.
inline constexpr auto as_read = [](auto&& values) { return std::forward<decltype(values)>(values); };

}  // namespace textrove::python
