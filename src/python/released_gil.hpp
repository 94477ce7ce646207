// ReleasedGil: releases the interpreter lock for the lifetime of the guard
// and takes it back when the guard ends, also on an exception. No Python
// object may be touched while a guard is alive.
#pragma once

#include <Python.h>

namespace textrove::python {

class ReleasedGil {
public:
    ReleasedGil() : state_(PyEval_SaveThread()) {}
    ~ReleasedGil() { PyEval_RestoreThread(state_); }
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace textrove::python
