// The Python class FMIndex: full-text search over one string.
//
// An instance holds the width-tagged shared reference to an immutable
// FMIndex<Element> of the string's width; the string itself is not kept, and
// `item()` and `str()` rebuild it from the index.
#include "python/py_fm_index.hpp"

#include "index/fm_index.hpp"
#include "python/batch_query.hpp"
#include "python/index_object.hpp"
#include "python/index_type.hpp"
#include "python/iter_locate.hpp"
#include "python/subscript.hpp"

namespace textrove::python {

namespace {

// Static members only, so an instance is laid out exactly as IndexObject<FMIndex>, and
// sizeof(PyFMIndex) is the basic size fm_index_spec gives the type; the shared templates of
// index_type.hpp read the class's name and example from here through their `Object` parameter.
struct PyFMIndex : IndexObject<FMIndex> {
    static constexpr LiteralName name = "FMIndex";
    // A const char* view of `name`'s characters, for the calls below that take one.
    static constexpr const char* class_name = name.text;
    // The example of the docstrings both classes share.
    static constexpr LiteralName example = "fm";
    // Placed straight after the example name in the shared docs, hence the leading dot; for fm =
    // FMIndex("mississippi"), "issi" starts at 1 and at 4, which the answer lists in the order
    // locate gives.
    static constexpr LiteralName example_query = ".locate(\"issi\")";
    static constexpr LiteralName example_answer = "[4, 1]";
    // `auto` lets each hook serve every width of FMIndex<Element> that the variant can hold.
    static std::uint64_t core_size_in_bytes(const auto& index) { return index.base().size_in_bytes(); }
    static std::uint64_t longest_text_of(const auto& index) { return index.text_len(); }
};

// FMIndex(data): the index of the str `data`.
PyObject* build_fm_index(PyTypeObject* type, PyObject* data) {
    const MethodName name{PyFMIndex::class_name, ""};
    // The view is a variant with one span alternative per code-unit width, and the lambda below is
    // instantiated once for each, so the index is built in the str's own width: a 1-byte str gives
    // an index of 1-byte elements.
    const auto text = argument_text_view(data, name, "data");
    if (!text) return nullptr;
    // The string's code units are read in place: the argument keeps it alive
    // and a str never changes.
    auto index = run_released([&] {
        return std::visit(
            [](auto elements) -> Result<SharedIndex<FMIndex>> {
                using Element = std::remove_const_t<typename decltype(elements)::element_type>;
                // Shared and const: the index never changes once built, so every holder of this
                // SharedIndex, copies and iterators alike, reads the same one.
                return SharedIndex<FMIndex>(std::make_shared<const FMIndex<Element>>(elements));
            },
            *text);
    });
    // A failed build gives an empty Result, and the call returns null like every failure in this
    // file.
    if (!index) return nullptr;
    return new_index_object<PyFMIndex>(type, std::move(*index), text_length(*text));
}

// The text as a new str, read back straight into the str's buffer with the
// lock released (no one else holds the str yet). An index whose largest
// character does not call for the index's own width (one loaded from a file
// written by other means) goes through a vector and str_from_elements,
// which pick the width or refuse the characters.
PyObject* fm_index_item(PyObject* self, PyObject*) {
    // item, subscripting and len all start this way and stop at once when built_object returns
    // null.
    const PyFMIndex* object = built_object<PyFMIndex>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            // The largest code unit picks the str's width. Example: a 2-byte index whose largest
            // character is 0xE9 needs a 1-byte str, so str_width 1 differs from sizeof(Element) 2
            // and the vector path is taken; for mississippi in a 1-byte index both are 1 and the
            // units are copied straight in.
            const auto largest = index->largest_element();
            using Element = std::remove_const_t<decltype(largest)>;
            // The width of the str's code units, as PyUnicode_New picks it.
            const std::size_t str_width = largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 4;
            // Above 0x10FFFF there is no code point; either case goes to str_from_elements instead
            // of a direct copy of code units whose width differs from the buffer's.
            if (largest > 0x10FFFF || str_width != sizeof(Element)) {
                return with_values<PyFMIndex>(self, as_read,
                                              [](const auto& text) { return str_from_elements(std::span(text)); });
            }
            const auto length = index->text_len();
            // With maxchar `largest`, PyUnicode_New allocates code units of str_width bytes, which
            // the check above made equal to sizeof(Element), so the buffer can be written through
            // an Element pointer.
            PyRef string = PyRef::steal(PyUnicode_New(static_cast<Py_ssize_t>(length), largest));
            if (!string) return nullptr;
            Element* const data = static_cast<Element*>(PyUnicode_DATA(string.get()));
            // The lambda's `true` only gives run_released a value to carry; the code checks only
            // whether `read` holds one.
            const auto read = run_released([&]() -> Result<bool> {
                index->read_into({data, length});
                return true;
            });
            if (!read) return nullptr;
            // The reference passes to the caller; any return before this lets PyRef drop the
            // unfinished str.
            return string.release();
        },
        object->index);
}

PyObject* fm_index_str(PyObject* self) {
    // The null stands for the unused argument of a METH_NOARGS method; a failure of item passes
    // straight through.
    const PyRef string = PyRef::steal(fm_index_item(self, nullptr));
    if (!string) return nullptr;
    // %U inserts the str's text as it is; for mississippi this gives FMIndex("mississippi"), and
    // repr uses the same function.
    return PyUnicode_FromFormat("FMIndex(\"%U\")", string.get());
}

// fm[i] and fm[start:stop:step]: the characters read back from the index
// with the lock released, each from the sample nearest above it or, for a
// small step, the stretch they lie in once (FMIndex::slice).
PyObject* fm_index_subscript(PyObject* self, PyObject* key) {
    const PyFMIndex* object = built_object<PyFMIndex>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            using Element = typename std::decay_t<decltype(*index)>::Sym::Element;
            const auto length = static_cast<Py_ssize_t>(index->text_len());
            // parse_subscript applies str's rules for negative indices and clamping to the text's
            // length, giving start, step and count; on the 11-character mississippi, fm[-2:] gives
            // start 9, step 1, count 2 ('pi') and fm[1:4] gives start 1, count 3 ('iss').
            const auto subscript = parse_subscript(key, length, PyFMIndex::class_name);
            if (!subscript) return nullptr;
            // An empty selection such as fm[5:2] returns an empty str without reading the index.
            if (subscript->count == 0) return PyUnicode_New(0, 0);
            const auto selected = run_released([&]() -> Result<std::vector<Element>> {
                return index->slice(static_cast<std::uint64_t>(subscript->start), subscript->step,
                                    static_cast<std::uint64_t>(subscript->count));
            });
            if (!selected) return nullptr;
            // An integer key takes this same path, so fm[0] is the one-character str 'm', as
            // indexing a str gives.
            return str_from_elements(std::span(*selected));
        },
        object->index);
}

Py_ssize_t fm_index_length(PyObject* self) {
    const PyFMIndex* object = built_object<PyFMIndex>(self);
    // -1 is how a length slot reports failure to CPython.
    if (object == nullptr) return -1;
    return std::visit([](const auto& index) { return static_cast<Py_ssize_t>(index->text_len()); }, object->index);
}

// The class's own docstrings share the signature-line form of SharedDocs, and every example runs
// on the `fm` that class_doc builds from "mississippi".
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
    "- Space: `O(N log σ)` bits for the index; `O(N log N)` bits while it is built (its suffix array, 4 "
    "bytes per character, 8 from 2³² characters on)\n"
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
// Each answer is what the single-pattern method gives on mississippi: "issi" occurs twice, "s" 4
// times, "x" never.
constexpr const char count_many_doc[] =
    "count_many($self, patterns)\n"
    "--\n"
    "\n"
    "Count each pattern of an iterable of strings: `[fm.count(p) for p in patterns]`,\n"
    "answered in one call that searches the patterns side by side and splits\n"
    "a large batch between the CPUs.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(Σ|pattern| log σ)`, on all CPUs for a large batch\n"
    "- Space: `O(|patterns|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.count_many([\"issi\", \"s\", \"x\"])\n"
    "# [2, 4, 0]\n"
    "```";
constexpr const char contains_many_doc[] =
    "contains_many($self, patterns)\n"
    "--\n"
    "\n"
    "Check each pattern of an iterable of strings: `[fm.contains(p) for p in patterns]`,\n"
    "answered in one call as `count_many` is.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(Σ|pattern| log σ)`, on all CPUs for a large batch\n"
    "- Space: `O(|patterns|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.contains_many([\"issi\", \"x\"])\n"
    "# [True, False]\n"
    "```";
constexpr const char locate_many_doc[] =
    "locate_many($self, patterns)\n"
    "--\n"
    "\n"
    "Locate each pattern of an iterable of strings: `[fm.locate(p) for p in patterns]`,\n"
    "the patterns searched in one call as `count_many` does.  \n"
    "⚠️ Order of each list of positions is not guaranteed.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O((Σ|pattern| + Σ|count|) log σ)`\n"
    "- Space: `O(|patterns| + Σ|count|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm.locate_many([\"issi\", \"x\"])\n"
    "# [[4, 1], []]\n"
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

constexpr const char getitem_doc[] =
    "__getitem__($self, key, /)\n"
    "--\n"
    "\n"
    "Return `self[key]`: the character at index `key`, or the characters that the slice `key` selects, "
    "as a str, with negative indices and clamping as for `str`. They are read back from the index: "
    "a slice costs at most 32 steps per character it returns, and never more than the stretch of the "
    "text between its first and last character: `fm[::k]` costs its own length, not the text's.\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "fm[0], fm[1:4], fm[-2:]\n"
    "# ('m', 'iss', 'pi')\n"
    "```";

// The arrays are statics so that the method table, which the type keeps a pointer to, outlives it;
// both are built on the first call.
PyType_Spec fm_index_spec() {
    // Eleven own rows, so the table has 20. METH_COEXIST lets the __getitem__ row take the place
    // of the wrapper CPython makes from Py_mp_subscript, which would otherwise win; so help()
    // shows its docstring and fm[k] and fm.__getitem__(k) both reach fm_index_subscript.
    static auto methods = index_method_table<PyFMIndex>(std::array{
        PyMethodDef{"item", method<&fm_index_item>(), METH_NOARGS, item_doc},
        PyMethodDef{"contains", method<&pattern_method<PyFMIndex, ContainsQuery>>(), fastcall_flags, contains_doc},
        PyMethodDef{"count", method<&pattern_method<PyFMIndex, CountQuery>>(), fastcall_flags, count_doc},
        PyMethodDef{"locate", method<&pattern_method<PyFMIndex, LocateQuery>>(), fastcall_flags, locate_doc},
        PyMethodDef{"iter_locate", method<&iter_locate_method<PyFMIndex>>(), fastcall_flags, iter_locate_doc},
        PyMethodDef{"count_many", method<&batch_method<PyFMIndex, CountManyQuery>>(), fastcall_flags, count_many_doc},
        PyMethodDef{"contains_many", method<&batch_method<PyFMIndex, ContainsManyQuery>>(), fastcall_flags,
                    contains_many_doc},
        PyMethodDef{"locate_many", method<&batch_method<PyFMIndex, LocateManyQuery>>(), fastcall_flags,
                    locate_many_doc},
        PyMethodDef{"startswith", method<&pattern_method<PyFMIndex, StartsWithQuery>>(), fastcall_flags,
                    startswith_doc},
        PyMethodDef{"endswith", method<&pattern_method<PyFMIndex, EndsWithQuery>>(), fastcall_flags, endswith_doc},
        // Beside the mapping slot, so that help() describes subscripts.
        PyMethodDef{"__getitem__", method<&fm_index_subscript>(), METH_O | METH_COEXIST, getitem_doc},
    });
    // FMIndex's four own slots; str and repr share fm_index_str, so repr(fm) shows the text too.
    static auto slots = index_type_slots<PyFMIndex, &build_fm_index>(methods.data(), class_doc,
                                                                     std::array<PyType_Slot, 4>{{
                                                                         {Py_mp_length, slot<&fm_index_length>()},
                                                                         {Py_mp_subscript, slot<&fm_index_subscript>()},
                                                                         {Py_tp_str, slot<&fm_index_str>()},
                                                                         {Py_tp_repr, slot<&fm_index_str>()},
                                                                     }});
    // Item size 0 marks a fixed-size object; without Py_TPFLAGS_BASETYPE in the flags, Python code
    // cannot subclass FMIndex.
    return {"textrove.FMIndex", sizeof(PyFMIndex), 0, Py_TPFLAGS_DEFAULT, slots.data()};
}

}  // namespace

// The one name this file exports; the module initialiser passes it to add_class, and each later
// call returns the same type object.
PyTypeObject* fm_index_type() { return type_made_once<&fm_index_spec>(); }

}  // namespace textrove::python
