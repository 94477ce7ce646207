// The Python class FMIndex: full-text search over one string.
//
// An instance holds the width-tagged shared reference to an immutable
// FMIndex<Element> of the string's width; the string itself is not kept, and
// `item()` and `str()` rebuild it from the index.
#include "python/py_fm_index.hpp"

#include "index/fm_index.hpp"
#include "python/index_object.hpp"
#include "python/iter_locate.hpp"
#include "python/subscript.hpp"

namespace textrove::python {

namespace {

struct PyFMIndex : IndexObject<FMIndex> {
    static constexpr const char* class_name = "FMIndex";
    static std::uint64_t core_size_in_bytes(const auto& index) { return index.base().size_in_bytes(); }
    static std::uint64_t longest_text_of(const auto& index) { return index.text_len(); }
};

PyObject* fm_index_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    const MethodName name{PyFMIndex::class_name, ""};
    PyObject* data = single_argument(name, "data", args, kwargs);
    if (data == nullptr) return nullptr;
    const auto text = argument_text_view(data, name, "data");
    if (!text) return nullptr;
    // The string's code units are read in place: the argument keeps it alive
    // and a str never changes.
    auto index = run_released([&] {
        return std::visit(
            [](auto elements) -> Result<SharedIndex<FMIndex>> {
                using Element = std::remove_const_t<typename decltype(elements)::element_type>;
                return SharedIndex<FMIndex>(std::make_shared<const FMIndex<Element>>(elements));
            },
            *text);
    });
    if (!index) return nullptr;
    return new_index_object<PyFMIndex>(type, std::move(*index), text_length(*text));
}

// The text as a new str, read back straight into the str's buffer with the
// lock released (no one else holds the str yet). An index whose largest
// character does not call for the index's own width (one loaded from a file
// written by other means) goes through a vector and str_from_elements,
// which pick the width or refuse the characters.
PyObject* fm_index_item(PyObject* self, PyObject*) {
    const PyFMIndex* object = built_object<PyFMIndex>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            const auto largest = index->largest_element();
            using Element = std::remove_const_t<decltype(largest)>;
            // The width of the str's code units, as PyUnicode_New picks it.
            const std::size_t str_width = largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 4;
            if (largest > 0x10FFFF || str_width != sizeof(Element)) {
                return with_values<PyFMIndex>(self, as_read,
                                              [](const auto& text) { return str_from_elements(std::span(text)); });
            }
            const auto length = index->text_len();
            PyRef string = PyRef::steal(PyUnicode_New(static_cast<Py_ssize_t>(length), largest));
            if (!string) return nullptr;
            Element* const data = static_cast<Element*>(PyUnicode_DATA(string.get()));
            const auto read = run_released([&]() -> Result<bool> {
                index->read_into({data, length});
                return true;
            });
            if (!read) return nullptr;
            return string.release();
        },
        object->index);
}

PyObject* fm_index_str(PyObject* self) {
    const PyRef string = PyRef::steal(fm_index_item(self, nullptr));
    if (!string) return nullptr;
    return PyUnicode_FromFormat("FMIndex(\"%U\")", string.get());
}

// fm[i] and fm[start:stop:step]: the characters read back from the stretch
// of the text that the subscript covers, with the lock released.
PyObject* fm_index_subscript(PyObject* self, PyObject* key) {
    const PyFMIndex* object = built_object<PyFMIndex>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            using Element = typename std::decay_t<decltype(*index)>::Sym::Element;
            const auto length = static_cast<Py_ssize_t>(index->text_len());
            const auto subscript = parse_subscript(key, length, PyFMIndex::class_name);
            if (!subscript) return nullptr;
            if (subscript->count == 0) return PyUnicode_New(0, 0);
            const auto selected = run_released([&]() -> Result<std::vector<Element>> {
                const auto first = static_cast<std::uint64_t>(subscript->first());
                const auto end = static_cast<std::uint64_t>(subscript->end());
                TRY(std::vector<Element> stretch, index->substring(first, end));
                if (subscript->step == 1) return stretch;
                std::vector<Element> characters(static_cast<std::size_t>(subscript->count));
                for (Py_ssize_t k = 0; k < subscript->count; ++k) {
                    characters[k] = stretch[static_cast<std::uint64_t>(subscript->item(k)) - first];
                }
                return characters;
            });
            if (!selected) return nullptr;
            return str_from_elements(std::span(*selected));
        },
        object->index);
}

Py_ssize_t fm_index_length(PyObject* self) {
    const PyFMIndex* object = built_object<PyFMIndex>(self);
    if (object == nullptr) return -1;
    return std::visit([](const auto& index) { return static_cast<Py_ssize_t>(index->text_len()); }, object->index);
}

constexpr const char class_doc[] =
    "FMIndex(data)\n"
    "--\n"
    "\n"
    "An FM-index for efficient full-text search on a single string.\n"
    "\n"
    "The FM-index is a compressed text index based on the Burrows–Wheeler Transform (BWT).  \n"
    "It supports fast substring queries whose runtime depends only on the pattern length,  \n"
    "not on the size of the indexed text.\n"
    "\n"
    "### Construction\n"
    "#### Time / Space Complexity\n"
    "- Time: `O(N log σ)`\n"
    "- Space: `O(N log σ)`\n"
    "\n"
    "where:\n"
    "- `N` = length of the indexed string\n"
    "- `σ` = size of the alphabet (2⁸ for UCS-1, 2¹⁶ for UCS-2, etc.)\n"
    "\n"
    "```python\n"
    "from textrove import FMIndex\n"
    "\n"
    "fm = FMIndex(\"mississippi\")\n"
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
    "Save the index to a file, from which `FMIndex.load` opens it again in milliseconds.\n"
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
    "path = os.path.join(tempfile.mkdtemp(), \"fm.trv\")\n"
    "fm.save(path)\n"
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
    "Raises `ValueError` naming what is wrong if the file holds no valid FMIndex (another class's "
    "index, a damaged file, or no index at all), and `OSError` if it cannot be read.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(N log σ)`, one checksum pass over the file\n"
    "- Space: `O(σ)` with `mmap=True`; the file's size with `mmap=False`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "import os, tempfile\n"
    "path = os.path.join(tempfile.mkdtemp(), \"fm.trv\")\n"
    "fm.save(path)\n"
    "FMIndex.load(path).locate(\"issi\")\n"
    "# [4, 1]\n"
    "FMIndex.load(path, mmap=False).locate(\"issi\")\n"
    "# [4, 1]\n"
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
    "Convert the FMIndex back into the original string.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(N log σ)`\n"
    "- Space: `O(N)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.item()\n"
    "# 'mississippi'\n"
    "```";
constexpr const char contains_doc[] =
    "contains($self, pattern)\n"
    "--\n"
    "\n"
    "Check whether the indexed string contains the given pattern.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|pattern| log σ)`\n"
    "- Space: `O(|pattern|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.contains(\"issi\")\n"
    "# True\n"
    "```";
constexpr const char count_doc[] =
    "count($self, pattern)\n"
    "--\n"
    "\n"
    "Count how many times a pattern appears in the indexed string.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|pattern| log σ)`\n"
    "- Space: `O(|pattern|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.count(\"issi\")\n"
    "# 2\n"
    "```";
constexpr const char locate_doc[] =
    "locate($self, pattern)\n"
    "--\n"
    "\n"
    "Locate all starting positions of the pattern in the indexed string.  \n"
    "⚠️ Order of returned positions is not guaranteed.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O((|pattern| + |count|) log σ)`\n"
    "- Space: `O(|pattern| + |count|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.locate(\"issi\")\n"
    "# [4, 1]\n"
    "```";
constexpr const char iter_locate_doc[] =
    "iter_locate($self, pattern)\n"
    "--\n"
    "\n"
    "Lazily locate all starting positions of the pattern in the indexed string.\n"
    "\n"
    "This method yields the same positions as `locate`, but returns them\n"
    "one by one as an iterator instead of allocating a list.\n"
    "\n"
    "⚠️ Order of yielded positions is not guaranteed.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|pattern| log σ)` for initialization, `O(log σ)` per yielded position\n"
    "- Space: `O(|pattern|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "iter = fm.iter_locate(\"issi\")\n"
    "next(iter)\n"
    "# 4\n"
    "next(iter)\n"
    "# 1\n"
    "```";
constexpr const char startswith_doc[] =
    "startswith($self, prefix)\n"
    "--\n"
    "\n"
    "Check if the indexed string starts with the given prefix.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|prefix| log σ)`\n"
    "- Space: `O(|prefix|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.startswith(\"mi\")\n"
    "# True\n"
    "```";
constexpr const char endswith_doc[] =
    "endswith($self, suffix)\n"
    "--\n"
    "\n"
    "Check if the indexed string ends with the given suffix.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(|suffix| log σ)`\n"
    "- Space: `O(|suffix|)`\n"
    "\n"
    "where:\n"
    "- `|suffix|` = length of the suffix\n"
    "- `σ` = size of the alphabet (2⁸ for UCS-1, 2¹⁶ for UCS-2, etc.)\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.endswith(\"pi\")\n"
    "# True\n"
    "```";

constexpr int fastcall_flags = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef fm_index_methods[] = {
    {"__copy__", copy_method<PyFMIndex>, METH_NOARGS, copy_doc},
    {"__deepcopy__", as_method<&deepcopy_method<PyFMIndex>>(), fastcall_flags, deepcopy_doc},
    {"item", fm_index_item, METH_NOARGS, item_doc},
    {"contains", as_method<&pattern_method<PyFMIndex, ContainsQuery>>(), fastcall_flags, contains_doc},
    {"count", as_method<&pattern_method<PyFMIndex, CountQuery>>(), fastcall_flags, count_doc},
    {"locate", as_method<&pattern_method<PyFMIndex, LocateQuery>>(), fastcall_flags, locate_doc},
    {"iter_locate", as_method<&iter_locate_method<PyFMIndex>>(), fastcall_flags, iter_locate_doc},
    {"startswith", as_method<&pattern_method<PyFMIndex, StartsWithQuery>>(), fastcall_flags, startswith_doc},
    {"endswith", as_method<&pattern_method<PyFMIndex, EndsWithQuery>>(), fastcall_flags, endswith_doc},
    {"save", as_method<&save_method<PyFMIndex>>(), fastcall_flags, save_doc},
    {"load", as_method<&load_method<PyFMIndex>>(), fastcall_flags | METH_CLASS, load_doc},
    {"__reduce__", reduce_method<PyFMIndex>, METH_NOARGS, reduce_doc},
    {"_from_bytes", as_method<&from_bytes_method<PyFMIndex>>(), fastcall_flags | METH_CLASS, from_bytes_doc},
    {"__sizeof__", sizeof_method<PyFMIndex>, METH_NOARGS, sizeof_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot fm_index_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(fm_index_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_index_object<PyFMIndex>)},
    {Py_mp_length, reinterpret_cast<void*>(fm_index_length)},
    {Py_mp_subscript, reinterpret_cast<void*>(fm_index_subscript)},
    {Py_sq_contains, reinterpret_cast<void*>(contains_slot<PyFMIndex>)},
    {Py_tp_str, reinterpret_cast<void*>(fm_index_str)},
    {Py_tp_repr, reinterpret_cast<void*>(fm_index_str)},
    {Py_tp_methods, fm_index_methods},
    {Py_tp_doc, const_cast<char*>(class_doc)},
    {0, nullptr},
};

PyType_Spec fm_index_spec = {
    "textrove.FMIndex", sizeof(PyFMIndex), 0, Py_TPFLAGS_DEFAULT, fm_index_slots,
};

}  // namespace

PyTypeObject* fm_index_type() {
    static std::atomic<PyObject*> type = nullptr;
    return reinterpret_cast<PyTypeObject*>(created_once(type, [] { return PyType_FromSpec(&fm_index_spec); }));
}

}  // namespace textrove::python
