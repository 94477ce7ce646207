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
#include "python/entry_point.hpp"
#include "python/literal_text.hpp"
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
using MatchesQuery = PatternQuery<"iter_locate", "pattern", [](const auto& index, auto p) { return index.matches(p); }>;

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

// Makes the unbuilt `object` hold `index`, whose longest string has
// `longest_text` characters.
template <class Object>
void fill_index_object(Object& object, typename Object::Index index, std::uint64_t longest_text) {
    new (&object.index) typename Object::Index(std::move(index));
    object.longest_text = longest_text;
    object.built = true;
}

// Allocates an instance of `type` holding `index`, whose longest string has
// `longest_text` characters; null with an exception set on failure.
template <class Object>
PyObject* new_index_object(PyTypeObject* type, typename Object::Index index, std::uint64_t longest_text) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    fill_index_object(as_index_object<Object>(self), std::move(index), longest_text);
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

// The index whose file's bytes the bytes-like `data` holds; they are
// copied, so the index owns its memory. Nothing with an exception set when
// they hold no valid index of the class.
template <class Object>
std::optional<typename Object::Index> index_from_bytes(PyObject* data) {
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) return std::nullopt;
    const struct ReleaseView {
        Py_buffer* view;
        ~ReleaseView() { PyBuffer_Release(view); }
    } release_view{&view};
    return run_released([&] {
        return load_index<Object::template Core>(
            aligned_copy({static_cast<const std::byte*>(view.buf), static_cast<std::size_t>(view.len)}));
    });
}

// Class._from_bytes(data): the index whose file's bytes `data` holds, as
// pickles of the earlier form carry them.
template <class Object>
PyObject* from_bytes_method(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* data = single_argument({Object::class_name, "_from_bytes"}, "data", args, nargs, kwnames);
    if (data == nullptr) return nullptr;
    auto index = index_from_bytes<Object>(data);
    if (!index) return nullptr;
    return new_object_holding<Object>(reinterpret_cast<PyTypeObject*>(type), std::move(*index));
}

// Pickling by the index's file. `__reduce__` gives pickle the class (by
// reference, as textrove.FMIndex or textrove.MultiFMIndex), which it
// instantiates without arguments (pickle's NEWOBJ: an instance whose index
// is not built), and as the state the bytes that `save` would write, which
// `__setstate__` loads into that instance without rebuilding the index. An
// unpickler that allows only the two classes thus accepts indexes (from
// protocol 3 on; protocols 0 to 2 spell bytes and NEWOBJ through copyreg
// and _codecs).
template <class Object>
PyObject* reduce_method(PyObject* self, PyObject*) {
    const Object* object = built_object<Object>(self);
    if (object == nullptr) return nullptr;
    const PyRef copyreg = PyRef::steal(PyImport_ImportModule("copyreg"));
    const PyRef new_object = PyRef::steal(copyreg ? PyObject_GetAttrString(copyreg.get(), "__newobj__") : nullptr);
    if (!new_object) return nullptr;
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
            return Py_BuildValue("(O(O)O)", new_object.get(), Py_TYPE(self), bytes.get());
        },
        object->index);
}

// index.__setstate__(state): fills an instance that pickle made without
// building it with the index whose file's bytes `state` holds. Any other
// instance refuses: an index never changes.
template <class Object>
PyObject* setstate_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* state = single_argument({Object::class_name, "__setstate__"}, "state", args, nargs, kwnames);
    if (state == nullptr) return nullptr;
    Object& object = as_index_object<Object>(self);
    const auto refuse_built = [] {
        PyErr_Format(PyExc_TypeError, "%s object is already initialised", Object::class_name);
        return nullptr;
    };
    if (object.built) return refuse_built();
    auto index = index_from_bytes<Object>(state);
    if (!index) return nullptr;
    // Another thread may have filled it while the lock was released.
    if (object.built) return refuse_built();
    const std::uint64_t longest_text =
        std::visit([](const auto& loaded) { return Object::longest_text_of(*loaded); }, *index);
    fill_index_object(object, std::move(*index), longest_text);
    Py_RETURN_NONE;
}

// tp_new of an index class, whose `build(type, data)` makes an instance
// from the argument `data`. Called without arguments, as pickle's NEWOBJ
// calls it, it makes an instance whose index is not built: every method
// refuses it until `__setstate__` fills it.
template <class Object, auto build>
PyObject* new_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (PyTuple_GET_SIZE(args) == 0 && (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0)) {
        return type->tp_alloc(type, 0);
    }
    PyObject* data = single_argument({Object::class_name, ""}, "data", args, kwargs);
    if (data == nullptr) return nullptr;
    return build(type, data);
}

// tp_init: the index was built by tp_new, which checked the argument; this
// refuses the calls tp_new let through without one (`FMIndex()`), with the
// same TypeError, and changes nothing.
template <class Object>
int init_slot(PyObject*, PyObject* args, PyObject* kwargs) {
    return single_argument({Object::class_name, ""}, "data", args, kwargs) == nullptr ? -1 : 0;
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
