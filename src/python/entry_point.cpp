#include "python/entry_point.hpp"

#include <exception>
#include <new>

#include "python/core_call.hpp"
#include "runtime/interruption.hpp"
#include "runtime/result.hpp"

namespace textrove::python {

void raise_current_exception() noexcept {
    try {
        throw;
    } catch (const Interrupted&) {
        // The signal handler's exception is set; an interruption without one
        // would be a fault of the polling.
        if (!PyErr_Occurred()) raise_panic("interrupted without a pending exception");
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const DamagedIndex& damaged) {
        PyErr_SetString(PyExc_ValueError, damaged.what());
    } catch (const std::exception& exception) {
        raise_panic(exception.what());
    } catch (...) {
        raise_panic("unknown internal failure");
    }
}

}  // namespace textrove::python
