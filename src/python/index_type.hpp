// What the types of both index classes share, written once: the docstrings
// of their common methods, filled in with each class's name and the example
// its docstrings share (`Object::name`, `Object::example`,
// `Object::example_query` and `Object::example_answer`), their method-table
// rows, their common slots, and the type object made on first use.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

#include "python/entry_point.hpp"
#include "python/index_object.hpp"
#include "python/literal_text.hpp"
#include "python/py_ref.hpp"

namespace textrove::python {

// The convention of every shared method that takes arguments: a C array of positional arguments
// with its count, and a tuple of keyword names or null, instead of an args tuple and a kwargs
// dict.
inline constexpr int fastcall_flags = METH_FASTCALL | METH_KEYWORDS;

// Each docstring opens with a signature line, a `--` line and a blank line, the form from which
// CPython takes `__text_signature__` for help() and inspect.signature; `$self` and `$type` mark
// the bound first argument, which the shown signature drops. The copy docstrings end there, with
// no text after the signature.
template <class Object>
struct SharedDocs {
    static constexpr const char* copy =
        "__copy__($self)\n"
        "--\n"
        "\n";
    static constexpr const char* deepcopy =
        "__deepcopy__($self, _memo)\n"
        "--\n"
        "\n";
    static constexpr const char* reduce =
        "__reduce__($self)\n"
        "--\n"
        "\n"
        "Return how to rebuild the index from the bytes of its file, so that pickling copies the index "
        "instead of building it again: pickle makes an instance of the class without building it, and "
        "`__setstate__` fills it with those bytes.";
    static constexpr const char* setstate =
        "__setstate__($self, state)\n"
        "--\n"
        "\n"
        "Fill an instance that pickle made without building it with the index whose file's bytes "
        "`state` holds. Any other instance refuses with `TypeError`: an index never changes.";
    static constexpr const char* from_bytes =
        "_from_bytes($type, data)\n"
        "--\n"
        "\n"
        "Return the index whose file's bytes `data` holds, as pickles of earlier versions give them.";
    // `joined` splices the literal pieces and Object's LiteralName constants into one string,
    // built at compile time once per class; for FMIndex, whose example is `fm`, the example lines
    // read path = os.path.join(tempfile.mkdtemp(), "fm.trv") and fm.save(path).
    static constexpr const char* save = joined<
        "save($self, path)\n"
        "--\n"
        "\n"
        "Save the index to a file, from which `",
        Object::name,
        ".load` opens it again in milliseconds.\n"
        "\n"
        "The file is written under a temporary name in the folder of the file that `path` names (a "
        "symbolic link is followed to its target, and stays a link), then renamed over it: that file is "
        "either replaced whole or left as it was, keeps its permission bits, and no temporary file "
        "remains. A path naming anything but a regular file (a folder, a device, a FIFO) is refused with "
        "`OSError`. Other threads run while it is written.\n"
        "\n"
        "#### Complexity\n"
        "\n"
        "- Time: `O(N log σ)`, one pass over the index\n"
        "- Space: `O(σ)` beyond the index, a copy of each character's key\n"
        "\n"
        "#### Examples\n"
        "```python\n"
        "import os, tempfile\n"
        "path = os.path.join(tempfile.mkdtemp(), \"",
        Object::example, ".trv\")\n", Object::example,
        ".save(path)\n"
        "os.path.getsize(path) > 0\n"
        "# True\n"
        "```">;
    // Each example line is the class name, `.load(path)` and then example_query, answered on the
    // next line by `# ` and example_answer; for FMIndex that gives
    // FMIndex.load(path).locate("issi") over # [4, 1], so example_query must begin with the dot.
    static constexpr const char* load = joined<
        "load($type, path, *, mmap=True)\n"
        "--\n"
        "\n"
        "Load the index that `save` wrote to the file at `path`.\n"
        "\n"
        "With `mmap=True` the file is mapped read-only and the index reads it in place: loading checks "
        "the file's checksums and structure but copies nothing, and every process that loads the same "
        "file shares its memory. The file must not be modified or truncated while an index uses it "
        "(`save` replaces a file without modifying it). To put a new index file in place, `save` it to "
        "the final path, or copy it to a temporary name in the same folder and `os.replace` it over the "
        "final path, never `cp` over a file that an index maps; indexes that map the old file keep "
        "answering from it. With `mmap=False` the file is read into memory, its header first, so that a "
        "file that is no index is refused without reading the rest.\n"
        "\n"
        "Raises `ValueError` naming what is wrong if the file holds no valid ",
        Object::name,
        " (another class's index, a damaged file, or no index at all), and `OSError` if it cannot be "
        "read.\n"
        "\n"
        "#### Complexity\n"
        "\n"
        "- Time: `O(N log σ)`, one checksum pass over the file\n"
        "- Space: `O(σ)` with `mmap=True`; the file's size with `mmap=False`\n"
        "\n"
        "#### Examples\n"
        "```python\n"
        "import os, tempfile\n"
        "path = os.path.join(tempfile.mkdtemp(), \"",
        Object::example, ".trv\")\n", Object::example, ".save(path)\n", Object::name, ".load(path)",
        Object::example_query, "\n# ", Object::example_answer, "\n", Object::name, ".load(path, mmap=False)",
        Object::example_query, "\n# ", Object::example_answer, "\n```">;
    // The trailing underscore only keeps the member's name off the keyword `sizeof`.
    static constexpr const char* sizeof_ =
        "__sizeof__($self)\n"
        "--\n"
        "\n"
        "Return the size of the index in memory, in bytes. Copies share one index, and each reports its "
        "full size.";
};

// The method table of an index class: the copies first, then the class's
// own methods `own`, then saving, loading, pickling and the size, closed by
// the end marker.
template <class Object, std::size_t own_count>
std::array<PyMethodDef, own_count + 9> index_method_table(const std::array<PyMethodDef, own_count>& own) {
    using Docs = SharedDocs<Object>;
    // Nine rows beyond `own`: the two copies written here at rows 0 and 1, the six shared rows
    // below and the end marker; every other row starts zeroed and is overwritten. With FMIndex's
    // 11 own rows the table has 20: own at 2 to 12, the shared ones at 13 to 18, the marker at 19.
    std::array<PyMethodDef, own_count + 9> table{{
        {"__copy__", method<&copy_method<Object>>(), METH_NOARGS, Docs::copy},
        {"__deepcopy__", method<&deepcopy_method<Object>>(), fastcall_flags, Docs::deepcopy},
    }};
    // The own rows follow the copies in the order they are given.
    std::size_t next = 2;
    for (const PyMethodDef& row : own) table[next++] = row;
    // `load` and `_from_bytes` carry METH_CLASS, so CPython passes them the class instead of an
    // instance, the `$type` of their signatures.
    for (const PyMethodDef& row : {
             PyMethodDef{"save", method<&save_method<Object>>(), fastcall_flags, Docs::save},
             PyMethodDef{"load", method<&load_method<Object>>(), fastcall_flags | METH_CLASS, Docs::load},
             PyMethodDef{"__reduce__", method<&reduce_method<Object>>(), METH_NOARGS, Docs::reduce},
             PyMethodDef{"__setstate__", method<&setstate_method<Object>>(), fastcall_flags, Docs::setstate},
             PyMethodDef{"_from_bytes", method<&from_bytes_method<Object>>(), fastcall_flags | METH_CLASS,
                         Docs::from_bytes},
             PyMethodDef{"__sizeof__", method<&sizeof_method<Object>>(), METH_NOARGS, Docs::sizeof_},
         }) {
        table[next++] = row;
    }
    // CPython reads a method table up to the first row whose name is null; `next` is own_count + 8
    // here, the array's last row.
    table[next] = {nullptr, nullptr, 0, nullptr};
    // Returned by value: the caller must keep the array in static storage, since the type holds a
    // pointer to it through Py_tp_methods.
    return table;
}

// The type slots of an index class: construction through `build(type,
// data)`, deallocation, `in` and the method table `methods` (which must
// outlive the type), then the class's own `own`, closed by the end marker.
template <class Object, auto build, std::size_t own_count>
std::array<PyType_Slot, own_count + 7> index_type_slots(PyMethodDef* methods, const char* doc,
                                                        const std::array<PyType_Slot, own_count>& own) {
    // Seven rows beyond `own`: six common slots at 0 to 5 and the end marker; for FMIndex's 4 own
    // slots the array has 11 rows, own at 6 to 9 and the marker at 10.
    std::array<PyType_Slot, own_count + 7> slots{{
        {Py_tp_new, slot<&new_slot<Object, build>>()},
        {Py_tp_init, slot<&init_slot<Object>>()},
        {Py_tp_dealloc, slot<&dealloc_index_object<Object>>()},
        {Py_sq_contains, slot<&contains_slot<Object>>()},
        {Py_tp_methods, methods},
        {Py_tp_doc, const_cast<char*>(doc)},
    }};
    std::copy(own.begin(), own.end(), slots.begin() + 6);
    // A slot id of 0 ends the array for PyType_FromSpec.
    slots.back() = {0, nullptr};
    return slots;
}

// The type object that `spec()` describes, made by the first call and kept
// for the life of the process; null with an exception set if it cannot be
// made.
template <PyType_Spec (*spec)()>
PyTypeObject* type_made_once() {
    // Each `spec` instantiates its own static, so each class gets its own type object; this atomic
    // pointer is the one created_once fills.
    static std::atomic<PyObject*> type = nullptr;
    return reinterpret_cast<PyTypeObject*>(created_once(type, [] {
        // A local copy gives PyType_FromSpec the non-const pointer it takes; for FMIndex the
        // arrays the spec points to are statics of fm_index_spec, so they outlive the call.
        PyType_Spec described = spec();
        return PyType_FromSpec(&described);
    }));
}

}  // namespace textrove::python
