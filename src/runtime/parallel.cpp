#include "runtime/parallel.hpp"

#include <sched.h>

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

}  // namespace textrove
