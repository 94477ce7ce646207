#include "python/iter_locate.hpp"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "python/entry_point.hpp"

namespace textrove::python {

namespace {

// What an iterator yields: a text position, or a document and offset.
template <template <class> class CoreIndex>
struct OccurrenceOf;
template <>
struct OccurrenceOf<FMIndex> {
    using type = std::uint64_t;
};
template <>
struct OccurrenceOf<MultiFMIndex> {
    using type = DocOffset;
};
template <template <class> class CoreIndex>
using Occurrence = typename OccurrenceOf<CoreIndex>::type;

// Rows are resolved a batch at a time, so that the walks of a batch overlap
// (as in `locate`) and the lock is released once per batch, not per row. The
// first batch is small, for callers that take only the first few
// occurrences; each refill doubles it up to the largest.
inline constexpr std::uint64_t first_batch = 8;
inline constexpr std::uint64_t largest_batch = 256;

template <template <class> class CoreIndex>
struct IterLocateObject {
    PyObject_HEAD
    SharedIndex<CoreIndex> index_ref;
    // Rows not yet resolved.
    std::uint64_t next_row;
    std::uint64_t end_row;
    // The pattern's length: every occurrence must end inside the text.
    std::uint64_t pattern_length;
    // Resolved occurrences not yet yielded: batch[batch_next, batch.size()).
    std::vector<Occurrence<CoreIndex>> batch;
    std::size_t batch_next;
    // Set while a next() resolves a batch with the lock released.
    std::atomic<bool> advancing;
};

template <template <class> class CoreIndex>
IterLocateObject<CoreIndex>& as_iterator(PyObject* self) {
    return *reinterpret_cast<IterLocateObject<CoreIndex>*>(self);
}

template <class Element>
std::vector<std::uint64_t> resolve_rows(const FMIndex<Element>& index, RowRange rows, std::uint64_t pattern_length) {
    return index.positions(rows, pattern_length);
}

template <class Element>
std::vector<DocOffset> resolve_rows(const MultiFMIndex<Element>& index, RowRange rows, std::uint64_t pattern_length) {
    return index.occurrences(rows, pattern_length);
}

PyObject* occurrence_to_python(std::uint64_t position) { return to_python(position); }

PyObject* occurrence_to_python(const DocOffset& hit) {
    PyRef doc = PyRef::steal(to_python(hit.doc));
    PyRef offset = PyRef::steal(to_python(hit.offset));
    if (!doc || !offset) return nullptr;
    return PyTuple_Pack(2, doc.get(), offset.get());
}

template <template <class> class CoreIndex>
PyObject* iter_locate_iter(PyObject* self) {
    if (as_iterator<CoreIndex>(self).advancing.load()) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return nullptr;
    }
    return Py_NewRef(self);
}

// Resolves the next batch of rows with the lock released. False with an
// exception set on failure; the rows stay unresolved, so the next call tries
// them again.
template <template <class> class CoreIndex>
bool refill(IterLocateObject<CoreIndex>& iterator) {
    const std::uint64_t batch = std::clamp<std::uint64_t>(2 * iterator.batch.size(), first_batch, largest_batch);
    const std::uint64_t size = std::min(iterator.end_row - iterator.next_row, batch);
    const RowRange rows{iterator.next_row, iterator.next_row + size};
    auto resolved = run_released([&] {
        return std::visit(
            [&](const auto& index) {
                return Result<std::vector<Occurrence<CoreIndex>>>(resolve_rows(*index, rows, iterator.pattern_length));
            },
            iterator.index_ref);
    });
    if (!resolved) return false;
    iterator.batch = std::move(*resolved);
    iterator.batch_next = 0;
    iterator.next_row = rows.end;
    return true;
}

template <template <class> class CoreIndex>
PyObject* iter_locate_next(PyObject* self) {
    auto& iterator = as_iterator<CoreIndex>(self);
    if (iterator.advancing.exchange(true)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return nullptr;
    }
    struct EndAdvance {
        std::atomic<bool>& advancing;
        ~EndAdvance() { advancing.store(false); }
    } end_advance{iterator.advancing};

    if (iterator.batch_next == iterator.batch.size()) {
        if (iterator.next_row >= iterator.end_row) return nullptr;  // exhausted: StopIteration
        if (!refill(iterator)) return nullptr;
    }
    PyObject* occurrence = occurrence_to_python(iterator.batch[iterator.batch_next]);
    if (occurrence != nullptr) ++iterator.batch_next;
    return occurrence;
}

// The occurrences not yet yielded, for operator.length_hint (and so for
// list(), which then sizes its list once).
template <template <class> class CoreIndex>
PyObject* iter_locate_length_hint(PyObject* self, PyObject*) {
    const auto& iterator = as_iterator<CoreIndex>(self);
    return to_python(
        static_cast<std::uint64_t>(iterator.end_row - iterator.next_row + iterator.batch.size() - iterator.batch_next));
}

template <template <class> class CoreIndex>
void iter_locate_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    auto& iterator = as_iterator<CoreIndex>(self);
    std::destroy_at(&iterator.index_ref);
    std::destroy_at(&iterator.batch);
    type->tp_free(self);
    Py_DECREF(type);
}

constexpr const char length_hint_doc[] =
    "__length_hint__($self)\n"
    "--\n"
    "\n"
    "The number of occurrences not yet yielded.";

template <template <class> class CoreIndex>
PyTypeObject* iter_locate_type() {
    static PyMethodDef methods[] = {
        {"__length_hint__", method<&iter_locate_length_hint<CoreIndex>>(), METH_NOARGS, length_hint_doc},
        {nullptr, nullptr, 0, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, slot<&iter_locate_dealloc<CoreIndex>>()},
        {Py_tp_methods, methods},
        {Py_tp_iter, slot<&iter_locate_iter<CoreIndex>>()},
        {Py_tp_iternext, slot<&iter_locate_next<CoreIndex>>()},
        {0, nullptr},
    };
    static PyType_Spec spec = {
        "builtins.IterLocate",
        sizeof(IterLocateObject<CoreIndex>),
        0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        slots,
    };
    // Built on first use and kept for the life of the process; one type per
    // index kind, both named IterLocate.
    static std::atomic<PyObject*> type = nullptr;
    return reinterpret_cast<PyTypeObject*>(created_once(type, [] { return PyType_FromSpec(&spec); }));
}

template <template <class> class CoreIndex>
PyObject* new_iterator(const SharedIndex<CoreIndex>& index, Matches matches) {
    PyTypeObject* type = iter_locate_type<CoreIndex>();
    if (type == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    // tp_alloc has set up the object header; construct the C++ members.
    auto& iterator = as_iterator<CoreIndex>(self);
    new (&iterator.index_ref) SharedIndex<CoreIndex>(index);
    iterator.next_row = matches.rows.start;
    iterator.end_row = matches.rows.end;
    iterator.pattern_length = matches.pattern_length;
    new (&iterator.batch) std::vector<Occurrence<CoreIndex>>();
    iterator.batch_next = 0;
    new (&iterator.advancing) std::atomic<bool>(false);
    return self;
}

}  // namespace

PyObject* new_iter_locate(const SharedIndex<FMIndex>& index, Matches matches) { return new_iterator(index, matches); }

PyObject* new_iter_locate(const SharedIndex<MultiFMIndex>& index, Matches matches) {
    return new_iterator(index, matches);
}

}  // namespace textrove::python
