#include "python/iter_locate.hpp"

#include <atomic>

namespace textrove::python {

namespace {

template <template <class> class CoreIndex>
struct IterLocateObject {
    PyObject_HEAD
    SharedIndex<CoreIndex> index_ref;
    std::uint64_t next_row;
    std::uint64_t end_row;
    // Set while a next() resolves a row with the lock released.
    std::atomic<bool> advancing;
};

template <template <class> class CoreIndex>
IterLocateObject<CoreIndex>& as_iterator(PyObject* self) {
    return *reinterpret_cast<IterLocateObject<CoreIndex>*>(self);
}

template <class Element>
Result<std::uint64_t> resolve_row(const FMIndex<Element>& index, std::uint64_t row) {
    return index.base().locate_row(row);
}

template <class Element>
Result<DocOffset> resolve_row(const MultiFMIndex<Element>& index, std::uint64_t row) {
    return index.doc_offset(row);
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

    if (iterator.next_row >= iterator.end_row) return nullptr;  // exhausted: StopIteration
    const std::uint64_t row = iterator.next_row;
    const auto occurrence = run_released([&] {
        return std::visit([&](const auto& index) { return resolve_row(*index, row); }, iterator.index_ref);
    });
    // A failed row is not skipped: the next call tries it again.
    if (!occurrence) return nullptr;
    ++iterator.next_row;
    return occurrence_to_python(*occurrence);
}

template <template <class> class CoreIndex>
void iter_locate_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    std::destroy_at(&as_iterator<CoreIndex>(self).index_ref);
    type->tp_free(self);
    Py_DECREF(type);
}

template <template <class> class CoreIndex>
PyTypeObject* iter_locate_type() {
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(iter_locate_dealloc<CoreIndex>)},
        {Py_tp_iter, reinterpret_cast<void*>(iter_locate_iter<CoreIndex>)},
        {Py_tp_iternext, reinterpret_cast<void*>(iter_locate_next<CoreIndex>)},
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
PyObject* new_iterator(const SharedIndex<CoreIndex>& index, RowRange rows) {
    PyTypeObject* type = iter_locate_type<CoreIndex>();
    if (type == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    // tp_alloc has set up the object header; construct the C++ members.
    auto& iterator = as_iterator<CoreIndex>(self);
    new (&iterator.index_ref) SharedIndex<CoreIndex>(index);
    iterator.next_row = rows.start;
    iterator.end_row = rows.end;
    new (&iterator.advancing) std::atomic<bool>(false);
    return self;
}

}  // namespace

PyObject* new_iter_locate(const SharedIndex<FMIndex>& index, RowRange rows) { return new_iterator(index, rows); }

PyObject* new_iter_locate(const SharedIndex<MultiFMIndex>& index, RowRange rows) {
    return new_iterator(index, rows);
}

}  // namespace textrove::python
