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
// while it waits for the workers, so the job stays interruptible to the end.
// The first failure is rethrown on the calling thread after every worker has
// stopped.
//
// Threads that cannot be had: a worker that cannot be started (std::thread
// throws std::system_error, or std::bad_alloc), or that starts but cannot
// allocate memory, leaves its part to the calling thread, which runs it
// after part 0. The second happens when the address space is at its limit:
// glibc then cannot map a malloc arena for the new thread; and it allocates
// a thread's copy of the thread-local data of a library loaded after the
// program started (this module, and the C++ runtime's exception state) by
// malloc on first use, and ends the process if that fails. So a worker first
// makes sure it can allocate (`ready_worker_thread`), before it touches any
// thread-local data.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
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

// Readies the calling thread, a new worker, to run a part: allocates and
// frees a few pages, then touches its thread-local data (ours and the C++
// runtime's exception state), which finds room in what was freed. False,
// with no thread-local data touched, when the thread cannot allocate.
bool ready_worker_thread() noexcept;

// What each worker calls first; tests put a stand-in here to make workers
// refuse their parts.
using WorkerThreadReady = bool (*)() noexcept;
inline constinit WorkerThreadReady worker_thread_ready = ready_worker_thread;

// What the threads of one run_parts call share.
class PartsRun {
public:
    explicit PartsRun(std::size_t parts) { parts_left_.reserve(parts); }

    // Counts a worker in before it starts.
    void worker_starting() {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    // Counts a worker out: it has returned.
    void worker_done() {
        const std::lock_guard lock(mutex_);
        --running_;
        finished_.notify_all();
    }
    // Counts a worker out that leaves `part` to the calling thread: it
    // could not be started, or could not allocate once started. Allocates
    // nothing (the list has room for every part).
    void worker_refused(std::size_t part) {
        const std::lock_guard lock(mutex_);
        parts_left_.push_back(part);
        --running_;
        finished_.notify_all();
    }
    // Leaves `part`, which no worker was counted in for, to the calling thread.
    void leave_to_caller(std::size_t part) {
        const std::lock_guard lock(mutex_);
        parts_left_.push_back(part);
    }

    // A worker's thread: runs `part` with the job's failure as its
    // interruption, once the thread is ready to.
    template <class Part>
    void run_worker(std::size_t index, Part& part) {
        if (!worker_thread_ready()) {
            worker_refused(index);
            return;
        }
        {
            const InterruptionCheckScope scope(&PartsRun::failed, this);
            try {
                part(index);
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

    // On the calling thread, after part 0: runs the parts that workers left
    // to it (unless the job has failed), and waits for every worker, polling
    // for the calling thread's interruption meanwhile (once the job has
    // failed there is nothing left to poll for); then rethrows the first
    // failure, if any.
    template <class Part>
    void finish(Part& part) {
        std::unique_lock lock(mutex_);
        while (true) {
            if (next_left_ < parts_left_.size()) {
                const std::size_t left = parts_left_[next_left_++];
                if (stopping_.load(std::memory_order_relaxed)) continue;
                lock.unlock();
                try {
                    part(left);
                } catch (...) {
                    fail(std::current_exception());
                }
                lock.lock();
                continue;
            }
            if (running_ == 0) break;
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
    // Parts left to the calling thread; it has run those before next_left_.
    std::vector<std::size_t> parts_left_;
    std::size_t next_left_ = 0;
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
    detail::PartsRun run(parts);
    const InterruptionCheckScope scope(&detail::PartsRun::failed_or_asked_to_stop, &run);
    std::vector<std::thread> workers;
    workers.reserve(parts - 1);
    for (std::size_t index = 1; index < parts; ++index) {
        run.worker_starting();
        try {
            workers.emplace_back([&run, &part, index] { run.run_worker(index, part); });
        } catch (...) {
            // No thread to be had (std::system_error), or no memory for its
            // start (std::bad_alloc): this part and the ones after it are left
            // to the calling thread. Neither may leave this call while the
            // threads already started use `part` and `run`.
            run.worker_refused(index);
            for (std::size_t left = index + 1; left < parts; ++left) run.leave_to_caller(left);
            break;
        }
    }
    try {
        part(std::size_t{0});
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
    run.finish(part);
}

}  // namespace textrove
