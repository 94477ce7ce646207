// Parallel: runs the parts of one job on several threads, for the passes of
// the build and of the read-back that split into independent stretches.
//
// `run_parts(parts, part)` calls part(0), ..., part(parts - 1), each once:
// part 0 on the calling thread, each other part on a thread started for the
// call, and returns once all have returned. Callers size `parts` with
// `parts_for(work)`: never more parts than the CPUs this process may run on,
// and one part (no thread at all) for work too small to pay for starting a
// thread, which costs tens of microseconds.
//
// Failures and interruption: every thread of the job runs under an
// interruption check (runtime/interruption.hpp) that reports whether the job
// has failed, so its polls stop it within milliseconds once any part throws;
// on the calling thread the check also asks the check it had before, so an
// interruption of the caller fails the job. The calling thread keeps polling
// while it waits for the workers, so the job stays interruptible to the end. The
// first failure is rethrown on the calling thread after every worker has
// stopped; a worker that could not be started leaves its part to the calling
// thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/interruption.hpp"

namespace textrove {

// The number of CPUs this process may run on (its affinity mask), at least 1.
unsigned hardware_threads();

// Work below this many elements per part runs on fewer threads.
inline constexpr std::uint64_t elements_per_part = std::uint64_t{1} << 20;

// The number of parts to split `work` elements into.
inline std::size_t parts_for(std::uint64_t work) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(work / elements_per_part, 1, hardware_threads()));
}

// The start of part `part` of `parts` equal stretches of [0, total), rounded
// down to a multiple of `alignment` (so that parts own whole words of a bit
// vector, for example); start(parts) is total.
inline std::uint64_t part_start(std::uint64_t part, std::size_t parts, std::uint64_t total,
                                std::uint64_t alignment = 1) {
    if (part >= parts) return total;
    // ⌊total · part / parts⌋ without overflow.
    const std::uint64_t exact = total / parts * part + total % parts * part / parts;
    return exact / alignment * alignment;
}

namespace detail {

// What the threads of one run_parts call share.
class PartsRun {
public:
    // Counts a worker in before it starts.
    void worker_starting() {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    // Counts a worker out: it has returned, or it never started.
    void worker_done() {
        const std::lock_guard lock(mutex_);
        --running_;
        finished_.notify_all();
    }

    // Runs one worker's part with the job's failure as its interruption.
    template <class Work>
    void run_worker(Work&& work) {
        {
            const InterruptionCheckScope scope(&PartsRun::failed, this);
            try {
                work();
            } catch (...) {
                fail(std::current_exception());
            }
        }
        worker_done();
    }

    // Records a failure; the first one is the job's.
    void fail(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = failure;
        stopping_.store(true, std::memory_order_relaxed);
    }

    // Waits for every worker, polling for the calling thread's interruption
    // meanwhile (once the job has failed there is nothing left to poll for);
    // then rethrows the first failure, if any.
    void finish() {
        std::unique_lock lock(mutex_);
        while (running_ > 0) {
            finished_.wait_for(lock, std::chrono::milliseconds(1));
            if (stopping_.load(std::memory_order_relaxed)) continue;
            lock.unlock();
            try {
                poll_interruption_now();
            } catch (...) {
                fail(std::current_exception());
            }
            lock.lock();
        }
        if (failure_) std::rethrow_exception(failure_);
    }

    // The calling thread's check: the job has failed, or the check installed
    // before the job (the caller's own) asks to stop.
    static bool failed_or_asked_to_stop(void* run) {
        const auto& self = *static_cast<PartsRun*>(run);
        return failed(run) || (self.outer_check_ != nullptr && self.outer_check_(self.outer_context_));
    }

private:
    static bool failed(void* run) { return static_cast<PartsRun*>(run)->stopping_.load(std::memory_order_relaxed); }

    InterruptionCheck outer_check_ = detail::interruption_state.check;
    void* outer_context_ = detail::interruption_state.context;

    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t running_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> stopping_ = false;
};

}  // namespace detail

template <class Part>
void run_parts(std::size_t parts, Part&& part) {
    if (parts <= 1) {
        if (parts == 1) part(std::size_t{0});
        return;
    }
    detail::PartsRun run;
    const InterruptionCheckScope scope(&detail::PartsRun::failed_or_asked_to_stop, &run);
    std::vector<std::thread> workers;
    workers.reserve(parts - 1);
    std::size_t started = 1;
    for (; started < parts; ++started) {
        run.worker_starting();
        try {
            workers.emplace_back([&run, &part, started] { run.run_worker([&] { part(started); }); });
        } catch (const std::system_error&) {
            // No thread to be had: the parts from here on run below.
            run.worker_done();
            break;
        }
    }
    try {
        part(std::size_t{0});
        for (std::size_t rest = started; rest < parts; ++rest) part(rest);
    } catch (...) {
        run.fail(std::current_exception());
    }
    // The workers are joined before the failure, if any, leaves this call:
    // they use `part` and `run` until they return.
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll() {
            for (std::thread& thread : threads) thread.join();
        }
    } join_all{workers};
    run.finish();
}

}  // namespace textrove
