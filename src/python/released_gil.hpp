// ReleasedGil: releases the interpreter lock for the lifetime of the guard
// and takes it back when the guard ends, also on an exception. While a guard
// is alive no Python API may be called, except inside `with_lock`; the only
// Python memory touched is the buffer of a new str or bytes object that no
// other thread can reach yet, which the read-back and pickling fill.
#pragma once

#include <Python.h>

namespace textrove::python {

class ReleasedGil {
public:
    ReleasedGil() : state_(PyEval_SaveThread()) {}
    ~ReleasedGil() { PyEval_RestoreThread(state_); }
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

    // Runs `work` (which must not throw) with the lock taken back, from the
    // thread that released it, and releases the lock again.
    template <class Work>
    auto with_lock(Work&& work) {
        PyEval_RestoreThread(state_);
        const auto result = work();
        state_ = PyEval_SaveThread();
        return result;
    }

private:
    PyThreadState* state_;
};

}  // namespace textrove::python
