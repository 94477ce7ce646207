#include "runtime/parallel.hpp"

#include <sched.h>

#include <cstdlib>
#include <exception>

namespace textrove {

// Read at each call, so that a process whose affinity changes (os.sched_setaffinity,
// taskset -p) gets as many threads as it may use from then on.
unsigned hardware_threads() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace detail {

namespace {

// Enough for the thread-local blocks of a few libraries, a few dozen bytes
// each, and below malloc's mmap threshold, so that it comes from the
// thread's arena and goes back there.
constexpr std::size_t room_for_thread_data = 16 * 1024;

}  // namespace

bool ready_worker_thread() noexcept {
    void* room = std::malloc(room_for_thread_data);
    if (room == nullptr) return false;
    std::free(room);
    // Volatile, so that neither read is left out: each allocates the block
    // it reads from.
    [[maybe_unused]] const volatile int uncaught = std::uncaught_exceptions();
    [[maybe_unused]] const volatile InterruptionCheck check = interruption_state.check;
    return true;
}

}  // namespace detail

}  // namespace textrove
