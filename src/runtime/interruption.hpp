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
// is not read. The countdown and the time of the last check belong to the
// thread, not to a scope: they run on from one scope to the next, so a
// thread that makes many calls, each too short to reach the interval on its
// own, still has its check run once per interval of their accumulated work
// (the time between the calls counts too, which can only bring a check
// sooner). Installing a check saves and restores two pointers. A
// caller that can check more cheaply between calls than its installed check
// can within one counts each call as a poll with `interruption_check_due()`
// and runs its own check when that says so (python/signal_polling.hpp).
// Loops whose iterations take nanoseconds poll through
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
    // When the check last ran; none yet (the epoch) before the thread's
    // first clock read.
    std::chrono::steady_clock::time_point last_check{};
};

inline constinit thread_local InterruptionState interruption_state;

// The countdown has run out: restart it and read the clock. True when the
// last check is at least an interval ago, and the check is then taken as
// run. The thread's first read only starts the clock.
[[gnu::noinline]] inline bool clock_says_check_due(InterruptionState& state) {
    state.countdown = polls_per_clock_read;
    const auto now = std::chrono::steady_clock::now();
    if (state.last_check == std::chrono::steady_clock::time_point{}) {
        state.last_check = now;
        return false;
    }
    if (now - state.last_check < interruption_check_interval) return false;
    state.last_check = now;
    return true;
}

// The countdown has run out: run the check if one is installed and it is
// due.
[[gnu::noinline]] inline void poll_interruption_slow(InterruptionState& state) {
    if (state.check == nullptr) {
        state.countdown = polls_per_clock_read;
        return;
    }
    if (clock_says_check_due(state) && state.check(state.context)) throw Interrupted();
}

}  // namespace detail

// Installs `check` on the current thread for the lifetime of the scope, and
// puts back whatever was installed before. The clock is the thread's: a
// scope nested in another (each pass of a parallel job installs one), or
// following another, keeps it running, so a call made of many passes
// shorter than the interval, or a run of such calls, is still checked once
// per interval.
class InterruptionCheckScope {
public:
    InterruptionCheckScope(InterruptionCheck check, void* context)
        : saved_check_(detail::interruption_state.check), saved_context_(detail::interruption_state.context) {
        detail::interruption_state.check = check;
        detail::interruption_state.context = context;
    }
    ~InterruptionCheckScope() {
        detail::interruption_state.check = saved_check_;
        detail::interruption_state.context = saved_context_;
    }
    InterruptionCheckScope(const InterruptionCheckScope&) = delete;
    InterruptionCheckScope& operator=(const InterruptionCheckScope&) = delete;

private:
    InterruptionCheck saved_check_;
    void* saved_context_;
};

// Throws Interrupted when the installed check asks the call to stop.
inline void poll_interruption() {
    detail::InterruptionState& state = detail::interruption_state;
    if (--state.countdown == 0) [[unlikely]] {
        detail::poll_interruption_slow(state);
    }
}

// Counts one poll without running the installed check (there need be none):
// true when the check is due, which the caller then runs in its own way. For
// a caller that makes many short calls and can check between them more
// cheaply than from within one, each call counted as a poll.
inline bool interruption_check_due() {
    detail::InterruptionState& state = detail::interruption_state;
    if (--state.countdown != 0) [[likely]] {
        return false;
    }
    return detail::clock_says_check_due(state);
}

// A poll that reads the clock at once, for loops whose iterations take a
// millisecond or more (a wait for other threads, for example), where a
// countdown of polls_per_clock_read polls would stretch the interval.
inline void poll_interruption_now() { detail::poll_interruption_slow(detail::interruption_state); }

// poll_interruption() on every interruption_stride-th value of a loop index.
// Always inlined, as the loops it is made for are too short for a call.
[[gnu::always_inline]] inline void poll_interruption_at(std::uint64_t i) {
    if (i % interruption_stride == 0) [[unlikely]] {
        poll_interruption();
    }
}

}  // namespace textrove
