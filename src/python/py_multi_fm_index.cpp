// The Python class MultiFMIndex: substring search over a list of strings.
//
// An instance holds the width-tagged shared reference to an immutable
// MultiFMIndex<Element> over all documents in one common width: the widest
// width among them, the narrower documents zero-extended. The documents are
// not kept as Python objects; `item()` and `str()` rebuild them from the index.
#include "python/py_multi_fm_index.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "index/multi_fm_index.hpp"
#include "python/index_object.hpp"
#include "python/iter_locate.hpp"
#include "python/subscript.hpp"
#include "text/string_form.hpp"

namespace textrove::python {

namespace {

struct PyMultiFMIndex : IndexObject<MultiFMIndex> {
    static constexpr const char* class_name = "MultiFMIndex";
    static std::uint64_t core_size_in_bytes(const auto& index) { return index.size_in_bytes(); }
    static std::uint64_t longest_text_of(const auto& index) { return index.longest_document(); }
};

// Whether `data` is a sequence: list and tuple (and their subclasses) at once,
// anything else by isinstance(data, collections.abc.Sequence). A failing
// isinstance check is reported as unraisable and counts as "not a sequence".
bool is_sequence(PyObject* data) {
    if (PyList_Check(data) || PyTuple_Check(data)) return true;
    static std::atomic<PyObject*> sequence_class_slot = nullptr;
    PyObject* sequence_class = created_once(sequence_class_slot, []() -> PyObject* {
        const PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
        return abc ? PyObject_GetAttrString(abc.get(), "Sequence") : nullptr;
    });
    if (sequence_class == nullptr) {
        PyErr_WriteUnraisable(data);
        return false;
    }
    const int verdict = PyObject_IsInstance(data, sequence_class);
    if (verdict < 0) PyErr_WriteUnraisable(data);
    return verdict == 1;
}

// The documents of `data`: a reference to each str and the view of its code
// units in place. A str never changes, so the views stay valid with the lock
// released for as long as the references are held; the sequence itself is a
// live object that other threads may change, and is read only here, under
// the lock.
struct Documents {
    std::vector<PyRef> strings;
    std::vector<TextView> views;
};

std::optional<Documents> collect_documents(PyObject* data) {
    PyRef iterator = PyRef::steal(PyObject_GetIter(data));
    if (!iterator) return std::nullopt;
    Documents documents;
    try {
        while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
            if (!PyUnicode_Check(item.get())) {
                PyErr_SetString(PyExc_TypeError, "All elements in the sequence must be strings.");
                return std::nullopt;
            }
            const auto view = text_view(item.get());
            if (!view) return std::nullopt;
            documents.views.push_back(*view);
            documents.strings.push_back(std::move(item));
        }
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return std::nullopt;
    }
    if (PyErr_Occurred()) return std::nullopt;
    return documents;
}

// Builds the index over the documents in the common width `Element`, the
// widest among them: each document is copied once into the joined sequence,
// a narrower one widened on the way (or every one ranked, where the ranks
// are narrower than Element).
template <class Element>
SharedIndex<MultiFMIndex> build_in_width(std::span<const TextView> documents) {
    return with_joined_documents<Element>(
        [&](auto consume) {
            for (const TextView& document : documents) {
                std::visit(
                    [&](auto units) {
                        using Unit = std::remove_const_t<typename decltype(units)::element_type>;
                        if constexpr (sizeof(Unit) <= sizeof(Element)) {
                            consume(units);
                        } else {
                            throw InvariantViolation("a document is wider than the common width");
                        }
                    },
                    document);
            }
        },
        [](auto& joined) -> SharedIndex<MultiFMIndex> {
            return std::make_shared<const MultiFMIndex<Element>>(std::move(joined));
        });
}

PyObject* multi_fm_index_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    const MethodName name{PyMultiFMIndex::class_name, ""};
    PyObject* data = single_argument(name, "data", args, kwargs);
    if (data == nullptr) return nullptr;
    if (!is_sequence(data)) {
        raise_argument_type_error(name, "data", "Sequence", data);
        return nullptr;
    }
    const auto documents = collect_documents(data);
    if (!documents) return nullptr;
    const std::span<const TextView> views(documents->views);
    auto index = run_released([&]() -> Result<SharedIndex<MultiFMIndex>> {
        std::size_t width = 0;
        for (const TextView& view : views) width = std::max(width, view.index());
        switch (width) {
            case 0:
                return build_in_width<std::uint8_t>(views);
            case 1:
                return build_in_width<std::uint16_t>(views);
            default:
                return build_in_width<std::uint32_t>(views);
        }
    });
    if (!index) return nullptr;
    return new_object_holding<PyMultiFMIndex>(type, std::move(*index));
}

// A new list holding each document as a str.
template <class Element>
PyObject* document_list(const std::vector<std::vector<Element>>& documents) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(documents.size())));
    if (!list) return nullptr;
    for (std::size_t d = 0; d < documents.size(); ++d) {
        PyObject* document = str_from_elements(std::span(documents[d]));
        if (document == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(d), document);
    }
    return list.release();
}

PyObject* multi_fm_index_item(PyObject* self, PyObject*) {
    return with_values<PyMultiFMIndex>(self, as_read, [](const auto& documents) { return document_list(documents); });
}

PyObject* multi_fm_index_str(PyObject* self) {
    return with_values<PyMultiFMIndex>(
        self, [](const auto& documents) { return U"MultiFMIndex(" + document_list_string(documents) + U")"; },
        [](const std::u32string& text) {
            return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(), static_cast<Py_ssize_t>(text.size()));
        });
}

// docs[i] and docs[start:stop:step]: one document as a str, or a list of
// them, each read back from the index with the lock released.
PyObject* multi_fm_index_subscript(PyObject* self, PyObject* key) {
    const PyMultiFMIndex* object = built_object<PyMultiFMIndex>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            using Element = typename std::decay_t<decltype(*index)>::Sym::Element;
            const auto length = static_cast<Py_ssize_t>(index->doc_count());
            const auto subscript = parse_subscript(key, length, PyMultiFMIndex::class_name);
            if (!subscript) return nullptr;
            const auto documents = run_released([&]() -> Result<std::vector<std::vector<Element>>> {
                std::vector<std::vector<Element>> selected;
                selected.reserve(static_cast<std::size_t>(subscript->count));
                for (Py_ssize_t k = 0; k < subscript->count; ++k) {
                    TRY(std::vector<Element> document, index->document(static_cast<std::uint64_t>(subscript->item(k))));
                    selected.push_back(std::move(document));
                }
                return selected;
            });
            if (!documents) return nullptr;
            if (!subscript->is_slice) return str_from_elements(std::span(documents->front()));
            return document_list(*documents);
        },
        object->index);
}

// The sequence protocol's item slot (with sq_length), through which
// reversed() and the iterator walk the documents.
PyObject* multi_fm_index_item_at(PyObject* self, Py_ssize_t i) {
    const PyRef key = PyRef::steal(PyLong_FromSsize_t(i));
    if (!key) return nullptr;
    return multi_fm_index_subscript(self, key.get());
}

// `for document in docs`: CPython's sequence iterator over the item slot.
PyObject* multi_fm_index_iter(PyObject* self) {
    if (built_object<PyMultiFMIndex>(self) == nullptr) return nullptr;
    return PySeqIter_New(self);
}

Py_ssize_t multi_fm_index_length(PyObject* self) {
    const PyMultiFMIndex* object = built_object<PyMultiFMIndex>(self);
    if (object == nullptr) return -1;
    return std::visit([](const auto& index) { return static_cast<Py_ssize_t>(index->doc_count()); }, object->index);
}

constexpr const char class_doc[] =
    "MultiFMIndex(data)\n"
    "--\n"
    "\n"
    "A multi-document FM-index for fast substring search across multiple strings.  \n"
    "\n"
    "Internally, all strings are concatenated with separators and indexed as a single FM-index,  \n"
    "while preserving the ability to map matches back to their original documents.  \n"
    "\n"
    "### Construction\n"
    "#### Time / Space Complexity\n"
    "- Time: `O(S log σ)`\n"
    "- Space: `O(S log σ)`\n"
    "\n"
    "where:\n"
    "- `S` = total length of all indexed strings\n"
    "- `σ` = size of the alphabet (2⁸ for UCS-1, 2¹⁶ for UCS-2, etc.)\n"
    "\n"
    "```python\n"
    "from textrove import MultiFMIndex\n"
    "\n"
    "mfm = MultiFMIndex([\"abcabcabcabc\", \"xxabcabcxxabc\", \"abcababcabc\"])\n"
    "```";
constexpr const char copy_doc[] =
    "__copy__($self)\n"
    "--\n"
    "\n";
constexpr const char deepcopy_doc[] =
    "__deepcopy__($self, _memo)\n"
    "--\n"
    "\n";
constexpr const char reduce_doc[] =
    "__reduce__($self)\n"
    "--\n"
    "\n"
    "Return how to rebuild the index from the bytes of its file, so that pickling copies the index "
    "instead of building it again.";
constexpr const char from_bytes_doc[] =
    "_from_bytes($type, data)\n"
    "--\n"
    "\n"
    "Return the index whose file's bytes `data` holds, as `__reduce__` gives them to pickle.";
constexpr const char save_doc[] =
    "save($self, path)\n"
    "--\n"
    "\n"
    "Save the index to a file, from which `MultiFMIndex.load` opens it again in milliseconds.\n"
    "\n"
    "The file is written next to `path` under a temporary name, then renamed to `path`: `path` is "
    "either replaced whole or left as it was, and no temporary file remains. Other threads run while "
    "it is written.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(N log σ)`, one pass over the index\n"
    "- Space: `O(1)` beyond the index\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "import os, tempfile\n"
    "path = os.path.join(tempfile.mkdtemp(), \"mfm.trv\")\n"
    "mfm.save(path)\n"
    "os.path.getsize(path) > 0\n"
    "# True\n"
    "```";
constexpr const char load_doc[] =
    "load($type, path, *, mmap=True)\n"
    "--\n"
    "\n"
    "Load the index that `save` wrote to the file at `path`.\n"
    "\n"
    "With `mmap=True` the file is mapped read-only and the index reads it in place: loading checks "
    "the file's checksums and structure but copies nothing, and every process that loads the same "
    "file shares its memory. The file must not be modified or truncated while an index uses it "
    "(`save` replaces a file without modifying it). With `mmap=False` the file is read into memory.\n"
    "\n"
    "Raises `ValueError` naming what is wrong if the file holds no valid MultiFMIndex (another "
    "class's index, a damaged file, or no index at all), and `OSError` if it cannot be read.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(N log σ)`, one checksum pass over the file\n"
    "- Space: `O(σ)` with `mmap=True`; the file's size with `mmap=False`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "import os, tempfile\n"
    "path = os.path.join(tempfile.mkdtemp(), \"mfm.trv\")\n"
    "mfm.save(path)\n"
    "MultiFMIndex.load(path).count(\"abc\")\n"
    "# {0: 4, 1: 3, 2: 3}\n"
    "MultiFMIndex.load(path, mmap=False).count(\"abc\")\n"
    "# {0: 4, 1: 3, 2: 3}\n"
    "```";
constexpr const char sizeof_doc[] =
    "__sizeof__($self)\n"
    "--\n"
    "\n"
    "Return the size of the index in memory, in bytes. Copies share one index, and each reports its "
    "full size.";
constexpr const char item_doc[] =
    "item($self)\n"
    "--\n"
    "\n"
    "Convert the index back into the original list of strings.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(S log σ)`\n"
    "- Space: `O(S)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.item()\n"
    "# ['abcabcabcabc', 'xxabcabcxxabc', 'abcababcabc']\n"
    "```";
constexpr const char contains_doc[] =
    "contains($self, pattern)\n"
    "--\n"
    "\n"
    "Check if the pattern exists as a full document in the index.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|pattern| log σ)`\n"
    "- Space: `O(|pattern|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.contains(\"abcabcabcabc\")\n"
    "# True\n"
    "```";
constexpr const char count_all_doc[] =
    "count_all($self, pattern)\n"
    "--\n"
    "\n"
    "Count total occurrences of a pattern across all documents.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|pattern| log σ)`\n"
    "- Space: `O(|pattern|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.count_all(\"abc\")\n"
    "# 10\n"
    "```";
constexpr const char count_doc[] =
    "count($self, pattern)\n"
    "--\n"
    "\n"
    "Count occurrences per document.  \n"
    "Returns {doc_index: count}.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O((|pattern| + |total_count|) log σ)`\n"
    "- Space: `O(|pattern| + |output|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.count(\"abc\")\n"
    "# {0: 4, 1: 3, 2: 3}\n"
    "```";
constexpr const char locate_doc[] =
    "locate($self, pattern)\n"
    "--\n"
    "\n"
    "Locate occurrences per document.  \n"
    "⚠️ Order is not guaranteed.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O((|pattern| + |total_count|) log σ)`\n"
    "- Space: `O(|pattern| + |total_count|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.locate(\"abc\")\n"
    "# {0: [9, 6, 3, 0], 1: [10, 2, 5], 2: [8, 0, 5]}\n"
    "```";
constexpr const char iter_locate_doc[] =
    "iter_locate($self, pattern)\n"
    "--\n"
    "\n"
    "Lazily locate all occurrences of the pattern across documents.\n"
    "\n"
    "Yields `(doc_index, position)` pairs without constructing\n"
    "an intermediate result dictionary.\n"
    "\n"
    "⚠️ Order of yielded results is not guaranteed.\n"
    "\n"
    "### Complexity\n"
    "\n"
    "- Time: `O(|pattern| log σ)` to initialize, then `O(log σ)` per yielded occurrence.\n"
    "- Space: `O(|pattern|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "iter = mfm.iter_locate(\"abc\")\n"
    "next(iter)\n"
    "# (2, 8)\n"
    "next(iter)\n"
    "# (1, 10)\n"
    "...\n"
    "```";
constexpr const char startswith_doc[] =
    "startswith($self, prefix)\n"
    "--\n"
    "\n"
    "List document indices whose content starts with the prefix.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|prefix| log σ)`\n"
    "- Space: `O(|prefix|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.startswith(\"abc\")\n"
    "# [2, 0]\n"
    "```";
constexpr const char endswith_doc[] =
    "endswith($self, suffix)\n"
    "--\n"
    "\n"
    "List document indices whose content ends with the suffix.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|suffix| log σ)`\n"
    "- Space: `O(|suffix|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.endswith(\"abc\")\n"
    "# [2, 1, 0]\n"
    "```";

constexpr int fastcall_flags = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef multi_fm_index_methods[] = {
    {"__copy__", copy_method<PyMultiFMIndex>, METH_NOARGS, copy_doc},
    {"__deepcopy__", as_method<&deepcopy_method<PyMultiFMIndex>>(), fastcall_flags, deepcopy_doc},
    {"item", multi_fm_index_item, METH_NOARGS, item_doc},
    {"contains", as_method<&pattern_method<PyMultiFMIndex, ContainsQuery>>(), fastcall_flags, contains_doc},
    {"count_all", as_method<&pattern_method<PyMultiFMIndex, CountAllQuery>>(), fastcall_flags, count_all_doc},
    {"count", as_method<&pattern_method<PyMultiFMIndex, CountQuery>>(), fastcall_flags, count_doc},
    {"locate", as_method<&pattern_method<PyMultiFMIndex, LocateQuery>>(), fastcall_flags, locate_doc},
    {"iter_locate", as_method<&iter_locate_method<PyMultiFMIndex>>(), fastcall_flags, iter_locate_doc},
    {"startswith", as_method<&pattern_method<PyMultiFMIndex, StartsWithQuery>>(), fastcall_flags, startswith_doc},
    {"endswith", as_method<&pattern_method<PyMultiFMIndex, EndsWithQuery>>(), fastcall_flags, endswith_doc},
    {"save", as_method<&save_method<PyMultiFMIndex>>(), fastcall_flags, save_doc},
    {"load", as_method<&load_method<PyMultiFMIndex>>(), fastcall_flags | METH_CLASS, load_doc},
    {"__reduce__", reduce_method<PyMultiFMIndex>, METH_NOARGS, reduce_doc},
    {"_from_bytes", as_method<&from_bytes_method<PyMultiFMIndex>>(), fastcall_flags | METH_CLASS, from_bytes_doc},
    {"__sizeof__", sizeof_method<PyMultiFMIndex>, METH_NOARGS, sizeof_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot multi_fm_index_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(multi_fm_index_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_index_object<PyMultiFMIndex>)},
    {Py_mp_length, reinterpret_cast<void*>(multi_fm_index_length)},
    {Py_mp_subscript, reinterpret_cast<void*>(multi_fm_index_subscript)},
    {Py_sq_length, reinterpret_cast<void*>(multi_fm_index_length)},
    {Py_sq_item, reinterpret_cast<void*>(multi_fm_index_item_at)},
    {Py_tp_iter, reinterpret_cast<void*>(multi_fm_index_iter)},
    {Py_sq_contains, reinterpret_cast<void*>(contains_slot<PyMultiFMIndex>)},
    {Py_tp_str, reinterpret_cast<void*>(multi_fm_index_str)},
    {Py_tp_repr, reinterpret_cast<void*>(multi_fm_index_str)},
    {Py_tp_methods, multi_fm_index_methods},
    {Py_tp_doc, const_cast<char*>(class_doc)},
    {0, nullptr},
};

PyType_Spec multi_fm_index_spec = {
    "textrove.MultiFMIndex", sizeof(PyMultiFMIndex), 0, Py_TPFLAGS_DEFAULT, multi_fm_index_slots,
};

}  // namespace

PyTypeObject* multi_fm_index_type() {
    static std::atomic<PyObject*> type = nullptr;
    return reinterpret_cast<PyTypeObject*>(created_once(type, [] { return PyType_FromSpec(&multi_fm_index_spec); }));
}

}  // namespace textrove::python
