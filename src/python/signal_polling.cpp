#include "python/signal_polling.hpp"

#include <pthread.h>

#include <atomic>

#include "python/py_ref.hpp"

namespace textrove::python {

namespace {

// threading.main_thread().ident: the thread that started the interpreter,
// whichever thread imports the module, or in the child of a fork the thread
// that forked. Zero (no thread) until recorded.
std::atomic<unsigned long> main_thread_ident = 0;

// In the child of a fork, the thread that called fork is the only thread, and
// the interpreter makes it the main thread (PyOS_AfterFork_Child): a child
// forked from another thread than the main one would otherwise never poll.
// Runs before the interpreter's own after-fork work; it needs no lock.
void record_forking_thread() { main_thread_ident.store(PyThread_get_thread_ident(), std::memory_order_relaxed); }

// Whether the calling thread runs the signal handlers (the condition
// PyErr_CheckSignals itself applies). Call with the lock held.
bool runs_signal_handlers() {
    return PyThreadState_GetInterpreter(PyThreadState_Get()) == PyInterpreterState_Main() &&
           PyThread_get_thread_ident() == main_thread_ident.load(std::memory_order_relaxed);
}

// The core's interruption check: true when a signal handler raised, with its
// exception left set.
bool signal_handler_raised(void* released) {
    return static_cast<ReleasedGil*>(released)->with_lock([] { return PyErr_CheckSignals() != 0; });
}

// Whether a call starting on the calling thread polls for signals. On the
// main thread the call also counts as a poll, and runs the handlers itself
// when they are due (see the header). Call with the lock held.
bool call_polls_signals() {
    if (!runs_signal_handlers()) return false;
    if (interruption_check_due() && PyErr_CheckSignals() != 0) throw Interrupted();
    return true;
}

}  // namespace

bool record_main_thread() {
    const PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
    const PyRef main_thread =
        PyRef::steal(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr);
    const PyRef ident = PyRef::steal(main_thread ? PyObject_GetAttrString(main_thread.get(), "ident") : nullptr);
    if (!ident) return false;
    const unsigned long value = PyLong_AsUnsignedLong(ident.get());
    if (PyErr_Occurred()) return false;
    main_thread_ident.store(value, std::memory_order_relaxed);
    static const int fork_handler_error = pthread_atfork(nullptr, nullptr, record_forking_thread);
    if (fork_handler_error != 0) {
        PyErr_NoMemory();  // pthread_atfork fails only for want of memory
        return false;
    }
    return true;
}

InterruptibleReleasedGil::InterruptibleReleasedGil() : InterruptibleReleasedGil(call_polls_signals()) {}

InterruptibleReleasedGil::InterruptibleReleasedGil(bool polls_signals) {
    if (polls_signals) check_.emplace(signal_handler_raised, &released_);
}

}  // namespace textrove::python
