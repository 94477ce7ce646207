// The lazy occurrence iterators returned by `iter_locate`.
//
// Creating one runs only the backward search; `next()` resolves suffix-array
// rows a batch at a time with the interpreter lock released, and yields the
// rest of a batch without a core call. The iterator holds its
// own shared reference to the core index, so it outlives the index object it
// came from. One iterator is advanced by one thread at a time: a `next()`
// that finds another one running is refused instead of waiting.
#pragma once

#include <Python.h>

#include "index/fm_index.hpp"
#include "index/multi_fm_index.hpp"
#include "python/index_object.hpp"

namespace textrove::python {

// A new IterLocate over the `matches` of a pattern in `index`: it yields
// positions (int) for an FMIndex and (document, offset) tuples for a
// MultiFMIndex.
PyObject* new_iter_locate(const SharedIndex<FMIndex>& index, Matches matches);
PyObject* new_iter_locate(const SharedIndex<MultiFMIndex>& index, Matches matches);

template <class Object>
PyObject* iter_locate_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const auto matches = run_pattern_query<Object, MatchesQuery>(self, args, nargs, kwnames);
    if (!matches) return nullptr;
    return new_iter_locate(as_index_object<Object>(self).index, *matches);
}

}  // namespace textrove::python
