// Signal polling: lets Ctrl-C stop core work that runs with the interpreter
// lock released.
//
// While the lock is released the interpreter cannot run its signal handlers:
// a SIGINT only sets a flag, and KeyboardInterrupt would wait until the core
// returns (tens of seconds for a large build). `InterruptibleReleasedGil`
// releases the lock like ReleasedGil and installs the core's interruption
// check (runtime/interruption.hpp) meanwhile: at most every 5 ms of core work,
// the check takes the lock back, runs the pending handlers
// (PyErr_CheckSignals) and releases the lock again. When a handler raised
// (KeyboardInterrupt from the default SIGINT handler), the core throws
// Interrupted and unwinds, and the handler's exception stays set for the
// caller to return. A handler that does not raise lets the work go on.
//
// Runs of short calls. A loop that the interpreter drives from C (list(docs)
// over the item slot, list(fm.iter_locate(p)) refilling its batches,
// list(map(fm.count, patterns))) runs no bytecode between our calls, so the
// interpreter itself never gets to the pending handlers; and each call may
// be far shorter than the interval. So the interval is measured over the
// work of all calls, not of one: the main thread's countdown and clock run
// on from one call to the next, and each call counts as one poll when it
// starts. When the countdown runs out there and the last check is an
// interval ago, the call runs PyErr_CheckSignals before releasing the lock
// (no lock round trip), and if a handler raised, throws Interrupted without
// doing any work. Otherwise the checks within the calls' work see the clock
// where the previous call left it. The wall time between calls counts too,
// which only brings a check sooner. Cost per call: a decrement of the
// thread-local countdown; one poll in 64 (a call counting as one) reads the
// clock, tens of nanoseconds, and at most one per interval runs the
// handlers.
//
// Only the main thread of the main interpreter runs signal handlers, so only
// there is the check installed: other threads would take the lock every few
// milliseconds for nothing. The main thread is looked up when the module is
// imported, and again in the child of each fork, where the thread that
// forked is the only thread and becomes the main thread.
#pragma once

#include <Python.h>

#include <optional>

#include "python/released_gil.hpp"
#include "runtime/interruption.hpp"

namespace textrove::python {

// Records the identity of the interpreter's main thread, and has a fork's
// child record its own; called when the module is imported. False with an
// exception set on failure.
bool record_main_thread();

class InterruptibleReleasedGil {
public:
    // Call with the lock held; it is released until the guard ends. Throws
    // Interrupted, with the lock held and the handler's exception set, when
    // the signal check due at the start of a call finds that a handler
    // raised.
    InterruptibleReleasedGil();
    InterruptibleReleasedGil(const InterruptibleReleasedGil&) = delete;
    InterruptibleReleasedGil& operator=(const InterruptibleReleasedGil&) = delete;

private:
    // Whether to poll is decided with the lock still held; the check is
    // removed before the lock is taken back.
    explicit InterruptibleReleasedGil(bool polls_signals);

    ReleasedGil released_;
    std::optional<InterruptionCheckScope> check_;
};

}  // namespace textrove::python
