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
#include "python/batch_query.hpp"
#include "python/index_object.hpp"
#include "python/index_type.hpp"
#include "python/iter_locate.hpp"
#include "python/subscript.hpp"
#include "text/string_form.hpp"

namespace textrove::python {

namespace {

// Per-class constants and hooks that the shared templates below are instantiated with:
// index_method_table, index_type_slots, pattern_method, batch_method, with_values and
// built_object. The instance's `index` member holds the shared index in one of its widths and is
// read through std::visit.
struct PyMultiFMIndex : IndexObject<MultiFMIndex> {
    static constexpr LiteralName name = "MultiFMIndex";
    // Points into `name`, so error messages from MethodName and parse_subscript carry the same
    // class name as the type.
    static constexpr const char* class_name = name.text;
    // The example of the docstrings both classes share.
    static constexpr LiteralName example = "mfm";
    // Together with `example`, this spells the call `mfm.count("abc")` whose result is
    // `example_answer`. It has to agree with the example in count_doc, which uses the documents
    // built in class_doc.
    static constexpr LiteralName example_query = ".count(\"abc\")";
    static constexpr LiteralName example_answer = "{0: 4, 1: 3, 2: 3}";
    // A generic parameter, so one hook serves MultiFMIndex<Element> for every width. It reports
    // what the index itself counts, not the Python object's size.
    static std::uint64_t core_size_in_bytes(const auto& index) { return index.size_in_bytes(); }
    // The length of the longest single document, not the total length S of all documents.
    static std::uint64_t longest_text_of(const auto& index) { return index.longest_document(); }
};

// Whether `data` is a sequence: list and tuple (and their subclasses) at once,
// anything else by isinstance(data, collections.abc.Sequence). A failing
// isinstance check is reported as unraisable and counts as "not a sequence".
bool is_sequence(PyObject* data) {
    // Lists and tuples are accepted without importing collections.abc. A str also passes the
    // isinstance check below, because str is a Sequence, and collect_documents then takes its
    // characters as the documents.
    if (PyList_Check(data) || PyTuple_Check(data)) return true;
    // The Sequence class is fetched once and kept for the life of the process. created_once
    // handles the free-threaded race for this slot.
    static std::atomic<PyObject*> sequence_class_slot = nullptr;
    PyObject* sequence_class = created_once(sequence_class_slot, []() -> PyObject* {
        const PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
        return abc ? PyObject_GetAttrString(abc.get(), "Sequence") : nullptr;
    });
    // If the import or attribute lookup failed, the exception is reported and cleared here. The
    // caller then raises its own TypeError instead of propagating it.
    if (sequence_class == nullptr) {
        PyErr_WriteUnraisable(data);
        return false;
    }
    // PyObject_IsInstance returns 1, 0 or -1. An error (-1) is reported as unraisable and counts
    // the same as 0.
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

// Returns nullopt with a Python exception set when the sequence can't be iterated, when an element
// isn't a str (TypeError) or when text_view fails. An empty sequence yields empty Documents, and
// the index is then built over no documents.
std::optional<Documents> collect_documents(PyObject* data) {
    PyRef iterator = PyRef::steal(PyObject_GetIter(data));
    if (!iterator) return std::nullopt;
    Documents documents;
    // PyIter_Next returns null both at exhaustion and on error, so the loop ends either way. The
    // PyErr_Occurred check after the loop tells the two apart.
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
        if (!PyUnicode_Check(item.get())) {
            PyErr_SetString(PyExc_TypeError, "All elements in the sequence must be strings.");
            return std::nullopt;
        }
        // A view of the str's own code-unit buffer. Its variant alternative records the unit width
        // that build_multi_fm_index later picks the common width from.
        const auto view = text_view(item.get());
        if (!view) return std::nullopt;
        // The view is stored before `item` is moved into `strings`. The moved reference is what
        // keeps the viewed buffer alive once the iterator drops its own.
        documents.views.push_back(*view);
        documents.strings.push_back(std::move(item));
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
    // The first lambda hands each document's units to `consume` in order. The second lambda turns
    // the joined sequence into the index, so the order of `documents` becomes the order of
    // document numbers.
    return with_joined_documents<Element>(
        [&](auto consume) {
            for (const TextView& document : documents) {
                // TextView is a variant of spans, one alternative per unit width. The span's
                // element type is the document's unit type.
                std::visit(
                    [&](auto units) {
                        using Unit = std::remove_const_t<typename decltype(units)::element_type>;
                        // Element is the widest unit among the documents, so every document takes
                        // this branch. For example, with one 1-byte and one 2-byte document,
                        // Element is std::uint16_t and both pass.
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
            // The joined sequence is moved into an immutable index. It is shared so that every
            // holder of the SharedIndex reads the same data.
            return std::make_shared<const MultiFMIndex<Element>>(std::move(joined));
        });
}

// MultiFMIndex(data): the index of the documents in the sequence `data`.
PyObject* build_multi_fm_index(PyTypeObject* type, PyObject* data) {
    // An empty method name attributes argument errors to the constructor call itself.
    const MethodName name{PyMultiFMIndex::class_name, ""};
    if (!is_sequence(data)) {
        raise_argument_type_error(name, "data", "Sequence", data);
        return nullptr;
    }
    // Runs with the lock held, because the sequence is a live object. From this point only the
    // immutable str buffers are read.
    const auto documents = collect_documents(data);
    if (!documents) return nullptr;
    const std::span<const TextView> views(documents->views);
    // The build runs with the interpreter lock released. It touches only the views, which
    // `documents` keeps valid until this function returns.
    auto index = run_released([&]() -> Result<SharedIndex<MultiFMIndex>> {
        std::size_t width = 0;
        // The switch below treats variant alternatives 0, 1 and 2 as 1-, 2- and 4-byte units. For
        // example, ["ab", "é", "€"] has widths 0, 0 and 1, so the max is 1 and the index uses
        // std::uint16_t. An empty list leaves the width at 0, which selects std::uint8_t.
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
    // A build that failed, whether by a thrown InvariantViolation or another error, reaches here
    // as an empty Result and ends the call with null.
    if (!index) return nullptr;
    return new_object_holding<PyMultiFMIndex>(type, std::move(*index));
}

// A new list holding each document as a str.
template <class Element>
PyObject* document_list(const std::vector<std::vector<Element>>& documents) {
    // The list is pre-sized, and PyList_SET_ITEM steals each new str. If a conversion fails
    // partway, PyRef releases the partly filled list; slots never set are still null, which list
    // deallocation tolerates.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(documents.size())));
    if (!list) return nullptr;
    for (std::size_t d = 0; d < documents.size(); ++d) {
        PyObject* document = str_from_elements(std::span(documents[d]));
        if (document == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(d), document);
    }
    return list.release();
}

// Rebuilds every document from the index, since no Python strings are kept. with_values hands the
// documents over in the index's Element width, and the result is a new list of new str objects.
PyObject* multi_fm_index_item(PyObject* self, PyObject*) {
    return with_values<PyMultiFMIndex>(self, as_read, [](const auto& documents) { return document_list(documents); });
}

// str() and repr() share this. The text is assembled in UTF-32 by document_list_string and then
// converted as 4-byte units; CPython stores the result in its narrowest form.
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
    // A null result means the object has no built index. Whatever built_object reported ends the
    // call.
    const PyMultiFMIndex* object = built_object<PyMultiFMIndex>(self);
    if (object == nullptr) return nullptr;
    return std::visit(
        [&](const auto& index) -> PyObject* {
            using Element = typename std::decay_t<decltype(*index)>::Sym::Element;
            // The document count is the length against which negative indices are made positive
            // and slices are clamped.
            const auto length = static_cast<Py_ssize_t>(index->doc_count());
            const auto subscript = parse_subscript(key, length, PyMultiFMIndex::class_name);
            if (!subscript) return nullptr;
            // The selected documents are read back with the lock released. This is safe because
            // the index is immutable and the held SharedIndex keeps it alive.
            const auto documents = run_released([&]() -> Result<std::vector<std::vector<Element>>> {
                std::vector<std::vector<Element>> selected;
                selected.reserve(static_cast<std::size_t>(subscript->count));
                for (Py_ssize_t k = 0; k < subscript->count; ++k) {
                    // TRY passes an error Result from index->document() straight out of the
                    // lambda, so one failing document fails the whole subscript.
                    TRY(std::vector<Element> document, index->document(static_cast<std::uint64_t>(subscript->item(k))));
                    selected.push_back(std::move(document));
                }
                return selected;
            });
            if (!documents) return nullptr;
            // A single index always selects exactly one document. For example, mfm[-1] with 3
            // documents gives item(0) == 2, and that document is returned as a str.
            if (!subscript->is_slice) return str_from_elements(std::span(documents->front()));
            // A slice always yields a list, even an empty one: mfm[5:] on 3 documents gives [].
            return document_list(*documents);
        },
        object->index);
}

// The sequence protocol's item slot (with sq_length), through which
// iteration walks the documents (and reversed() would, but for __reversed__).
PyObject* multi_fm_index_item_at(PyObject* self, Py_ssize_t i) {
    // CPython has already added the length to a negative `i` before this slot runs. The sequence
    // iterator stops at the first IndexError, so the lookup at i == len must raise one.
    const PyRef key = PyRef::steal(PyLong_FromSsize_t(i));
    if (!key) return nullptr;
    return multi_fm_index_subscript(self, key.get());
}

// `for document in docs`: CPython's sequence iterator over the item slot.
PyObject* multi_fm_index_iter(PyObject* self) {
    // Checked up front so that iterating an unbuilt object fails at iter() rather than at the
    // first next().
    if (built_object<PyMultiFMIndex>(self) == nullptr) return nullptr;
    return PySeqIter_New(self);
}

// reversed(docs): the documents from the last to the first, read back one
// at a time, as map(docs.__getitem__, range(len(docs) - 1, -1, -1)).
PyObject* multi_fm_index_reversed(PyObject* self, PyObject*) {
    const PyMultiFMIndex* object = built_object<PyMultiFMIndex>(self);
    if (object == nullptr) return nullptr;
    // The index never changes, so this count stays correct for the whole life of the returned
    // iterator.
    const auto count =
        std::visit([](const auto& index) { return static_cast<Py_ssize_t>(index->doc_count()); }, object->index);
    const PyRef item = PyRef::steal(PyObject_GetAttrString(self, "__getitem__"));
    // The range runs from count - 1 down to 0: with 3 documents it gives 2, 1, 0, and with none it
    // is empty. If the __getitem__ lookup failed, the range is never made and its error stands.
    const PyRef positions = PyRef::steal(item ? PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyRange_Type), "nnn",
                                                                      count - 1, Py_ssize_t{-1}, Py_ssize_t{-1})
                                              : nullptr);
    if (!positions) return nullptr;
    // map is lazy, so each document is read back only when the iterator reaches it, not all at
    // once.
    return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyMap_Type), item.get(), positions.get(), nullptr);
}

// The length slots signal an error with -1, and built_object has already set the exception.
Py_ssize_t multi_fm_index_length(PyObject* self) {
    const PyMultiFMIndex* object = built_object<PyMultiFMIndex>(self);
    if (object == nullptr) return -1;
    return std::visit([](const auto& index) { return static_cast<Py_ssize_t>(index->doc_count()); }, object->index);
}

// Each docstring starts with "name(args)\n--\n\n", which CPython turns into __text_signature__ for
// help() and inspect. The rest is the visible text.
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
    "- Space: `O(S log σ)` bits for the index; `O(S log S)` bits while it is built (its suffix array, 4 "
    "bytes per character, 8 from 2³² characters on)\n"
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
constexpr const char count_many_doc[] =
    "count_many($self, patterns)\n"
    "--\n"
    "\n"
    "Count each pattern of an iterable of strings across all documents:\n"
    "`[mfm.count_all(p) for p in patterns]`, answered in one call that searches\n"
    "the patterns side by side and splits a large batch between the CPUs.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(Σ|pattern| log σ)`, on all CPUs for a large batch\n"
    "- Space: `O(|patterns|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.count_many([\"abc\", \"xx\", \"q\"])\n"
    "# [10, 2, 0]\n"
    "```";
constexpr const char contains_many_doc[] =
    "contains_many($self, patterns)\n"
    "--\n"
    "\n"
    "Check for each pattern of an iterable of strings whether it exists as a full\n"
    "document: `[mfm.contains(p) for p in patterns]`, answered in one call as\n"
    "`count_many` is.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O(Σ|pattern| log σ)`, on all CPUs for a large batch\n"
    "- Space: `O(|patterns|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.contains_many([\"abcabcabcabc\", \"abc\"])\n"
    "# [True, False]\n"
    "```";
constexpr const char locate_many_doc[] =
    "locate_many($self, patterns)\n"
    "--\n"
    "\n"
    "Locate occurrences per document of each pattern of an iterable of strings:\n"
    "`[mfm.locate(p) for p in patterns]`, the patterns searched in one call as\n"
    "`count_many` does.  \n"
    "⚠️ Order within each document's list is not guaranteed.\n"
    "\n"
    "#### Complexity\n"
    "\n"
    "- Time: `O((Σ|pattern| + Σ|total_count|) log σ)`\n"
    "- Space: `O(|patterns| + Σ|total_count|)`\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm.locate_many([\"xx\", \"q\"])\n"
    "# [{1: [8, 0]}, {}]\n"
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

// Explains the METH_COEXIST entry in the method table. The mapping slot does the actual
// subscripting, and this entry only gives help() something to describe.
constexpr const char getitem_doc[] =
    "__getitem__($self, key, /)\n"
    "--\n"
    "\n"
    "Return `self[key]`: the document at index `key` as a str, or the documents that the slice `key` "
    "selects as a list, with negative indices and clamping as for `list`. Each is read back from the "
    "index at the cost of its length.\n"
    "\n"
    "#### Examples\n"
    "```python\n"
    "mfm[1], mfm[-1:]\n"
    "# ('xxabcabcxxabc', ['abcababcabc'])\n"
    "```";
// Python's reversed() prefers this method over walking the sq_item slot backwards.
constexpr const char reversed_doc[] =
    "__reversed__($self)\n"
    "--\n"
    "\n"
    "Return an iterator over the documents from the last to the first, each read back when it is reached.";

// The method and slot arrays are static, so they are built once and outlive the type that points
// at them. The spec itself is used only when the type is created.
PyType_Spec multi_fm_index_spec() {
    // index_method_table merges these class-specific entries with the shared ones. Each query
    // entry is a template instance over PyMultiFMIndex and a query type.
    static auto methods = index_method_table<PyMultiFMIndex>(std::array{
        PyMethodDef{"item", method<&multi_fm_index_item>(), METH_NOARGS, item_doc},
        PyMethodDef{"contains", method<&pattern_method<PyMultiFMIndex, ContainsQuery>>(), fastcall_flags, contains_doc},
        PyMethodDef{"count_all", method<&pattern_method<PyMultiFMIndex, CountAllQuery>>(), fastcall_flags,
                    count_all_doc},
        PyMethodDef{"count", method<&pattern_method<PyMultiFMIndex, CountQuery>>(), fastcall_flags, count_doc},
        PyMethodDef{"locate", method<&pattern_method<PyMultiFMIndex, LocateQuery>>(), fastcall_flags, locate_doc},
        PyMethodDef{"iter_locate", method<&iter_locate_method<PyMultiFMIndex>>(), fastcall_flags, iter_locate_doc},
        PyMethodDef{"count_many", method<&batch_method<PyMultiFMIndex, CountAllManyQuery>>(), fastcall_flags,
                    count_many_doc},
        PyMethodDef{"contains_many", method<&batch_method<PyMultiFMIndex, ContainsManyQuery>>(), fastcall_flags,
                    contains_many_doc},
        PyMethodDef{"locate_many", method<&batch_method<PyMultiFMIndex, LocateManyQuery>>(), fastcall_flags,
                    locate_many_doc},
        PyMethodDef{"startswith", method<&pattern_method<PyMultiFMIndex, StartsWithQuery>>(), fastcall_flags,
                    startswith_doc},
        PyMethodDef{"endswith", method<&pattern_method<PyMultiFMIndex, EndsWithQuery>>(), fastcall_flags, endswith_doc},
        // Beside the mapping slot, so that help() describes subscripts.
        PyMethodDef{"__getitem__", method<&multi_fm_index_subscript>(), METH_O | METH_COEXIST, getitem_doc},
        PyMethodDef{"__reversed__", method<&multi_fm_index_reversed>(), METH_NOARGS, reversed_doc},
    });
    // Length and subscript are given in both the mapping and the sequence protocols. The mapping
    // slots serve len() and [], and the sequence slots give iteration and the default reversed() a
    // path.
    static auto slots = index_type_slots<PyMultiFMIndex, &build_multi_fm_index>(
        methods.data(), class_doc,
        std::array<PyType_Slot, 7>{{
            {Py_mp_length, slot<&multi_fm_index_length>()},
            {Py_mp_subscript, slot<&multi_fm_index_subscript>()},
            // The sequence protocol, through which iteration and reversed() walk the documents.
            {Py_sq_length, slot<&multi_fm_index_length>()},
            {Py_sq_item, slot<&multi_fm_index_item_at>()},
            {Py_tp_iter, slot<&multi_fm_index_iter>()},
            {Py_tp_str, slot<&multi_fm_index_str>()},
            {Py_tp_repr, slot<&multi_fm_index_str>()},
        }});
    // The basic size is the whole PyMultiFMIndex with no per-item storage. Only the default flags
    // are given, without Py_TPFLAGS_BASETYPE, so Python code cannot subclass this type.
    return {"textrove.MultiFMIndex", sizeof(PyMultiFMIndex), 0, Py_TPFLAGS_DEFAULT, slots.data()};
}

}  // namespace

// The type is created from the spec on the first call, and later calls return the same type
// object.
PyTypeObject* multi_fm_index_type() { return type_made_once<&multi_fm_index_spec>(); }

}  // namespace textrove::python
