// Interruption: lets the caller of a long core call stop it part-way.
//
// The caller installs a check for the duration of the call
// (`InterruptionCheckScope`, per thread); the long loops of the core call
// `poll_interruption()` every few microseconds of work. At most every
// `interruption_check_interval` of wall time a poll runs the check, and when
// the check reports that the call should stop, the poll throws `Interrupted`.
// The exception unwinds through the core's own objects, which free what they
// hold; nothing the call was building survives, and nothing already built is
// touched (the core's queries never modify an index).
//
// Cost: a poll is one decrement of a thread-local countdown and a branch; one
// poll in `polls_per_clock_read` also reads the steady clock. With no check
// installed (tests, benchmarks, threads that cannot be interrupted) the clock
// is not read either, nor by a call that polls fewer times than that: the
// clock starts at the first read of the outermost scope, so installing a
// check costs short queries two copies of the thread-local state and nothing
// more. Loops whose iterations take nanoseconds poll through
// `poll_interruption_at(i)`, which polls once per `interruption_stride`
// iterations.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>

namespace textrove {

// Thrown by a poll when the installed check asks the call to stop.
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

// Returns true when the call should stop; `context` is the one given to the
// scope that installed it.
using InterruptionCheck = bool (*)(void* context);

inline constexpr std::chrono::milliseconds interruption_check_interval{5};
inline constexpr std::uint32_t polls_per_clock_read = 64;
inline constexpr std::uint64_t interruption_stride = 4096;

namespace detail {

struct InterruptionState {
    InterruptionCheck check = nullptr;
    void* context = nullptr;
    std::uint32_t countdown = polls_per_clock_read;
    // When the check last ran; none yet (the epoch) when the scope began.
    std::chrono::steady_clock::time_point last_check{};
};

inline constinit thread_local InterruptionState interruption_state;

// The countdown has run out: restart it, and run the check if one is
// installed and the last run is long enough ago. The first time in a scope
// only starts the clock: a call short enough never to get here (most
// queries) does not read it at all.
[[gnu::noinline]] inline void poll_interruption_slow(InterruptionState& state) {
    state.countdown = polls_per_clock_read;
    if (state.check == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (state.last_check == std::chrono::steady_clock::time_point{}) {
        state.last_check = now;
        return;
    }
    if (now - state.last_check < interruption_check_interval) return;
    state.last_check = now;
    if (state.check(state.context)) throw Interrupted();
}

}  // namespace detail

// Installs `check` on the current thread for the lifetime of the scope, and
// puts back whatever was installed before. The clock belongs to the thread's
// outermost scope: a scope nested in another (each pass of a parallel job
// installs one) keeps the outer scope's clock running, and leaves it running
// when it ends, so a call made of many passes shorter than the interval is
// still checked once per interval.
class InterruptionCheckScope {
public:
    InterruptionCheckScope(InterruptionCheck check, void* context) : saved_(detail::interruption_state) {
        detail::InterruptionState& state = detail::interruption_state;
        if (saved_.check == nullptr) {
            state = {check, context, polls_per_clock_read, {}};
        } else {
            state.check = check;
            state.context = context;
        }
    }
    ~InterruptionCheckScope() {
        detail::InterruptionState& state = detail::interruption_state;
        if (saved_.check == nullptr) {
            state = saved_;
        } else {
            state.check = saved_.check;
            state.context = saved_.context;
        }
    }
    InterruptionCheckScope(const InterruptionCheckScope&) = delete;
    InterruptionCheckScope& operator=(const InterruptionCheckScope&) = delete;

private:
    detail::InterruptionState saved_;
};

// Throws Interrupted when the installed check asks the call to stop.
inline void poll_interruption() {
    detail::InterruptionState& state = detail::interruption_state;
    if (--state.countdown == 0) [[unlikely]] {
        detail::poll_interruption_slow(state);
    }
}

// A poll that reads the clock at once, for loops whose iterations take a
// millisecond or more (a wait for other threads, for example), where a
// countdown of polls_per_clock_read polls would stretch the interval.
inline void poll_interruption_now() { detail::poll_interruption_slow(detail::interruption_state); }

// poll_interruption() on every interruption_stride-th value of a loop index.
inline void poll_interruption_at(std::uint64_t i) {
    if (i % interruption_stride == 0) [[unlikely]] {
        poll_interruption();
    }
}

}  // namespace textrove
