#include "runtime/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "index/fm_index.hpp"
#include "index/multi_fm_index.hpp"
#include "naive_model.hpp"

namespace textrove {
namespace {

using naive::unwrap;

TEST(RunParts, CallsEveryPartOnceWithPartZeroOnTheCallingThread) {
    for (const std::size_t parts : {0, 1, 2, 5}) {
        std::vector<std::atomic<int>> calls(parts);
        std::thread::id part_zero_thread;
        run_parts(parts, [&](std::size_t part) {
            ++calls[part];
            if (part == 0) part_zero_thread = std::this_thread::get_id();
        });
        for (std::size_t part = 0; part < parts; ++part) EXPECT_EQ(calls[part], 1) << parts << " parts, part " << part;
        if (parts > 0) {
            EXPECT_EQ(part_zero_thread, std::this_thread::get_id());
        }
    }
}

// A part that would run forever unless its polls stop it.
void poll_forever() {
    while (true) poll_interruption();
}

TEST(RunParts, AFailingPartStopsTheOthersAndItsExceptionReachesTheCaller) {
    for (const std::size_t failing : {0, 1}) {
        EXPECT_THROW(run_parts(2,
                               [&](std::size_t part) {
                                   if (part == failing) throw std::logic_error("part failed");
                                   poll_forever();
                               }),
                     std::logic_error)
            << "failing part " << failing;
    }
}

TEST(RunParts, AnInterruptionOfTheCallingThreadStopsEveryPart) {
    // Once the calling thread's check asks to stop, every worker stops too,
    // whether the calling thread is in its own part or waiting for theirs.
    const auto stop = [](void*) { return true; };
    const InterruptionCheckScope scope(stop, nullptr);
    EXPECT_THROW(run_parts(3, [](std::size_t) { poll_forever(); }), Interrupted);
    EXPECT_THROW(run_parts(3,
                           [](std::size_t part) {
                               if (part != 0) poll_forever();
                           }),
                 Interrupted);
}

// Polls for at least `duration` of wall time, and at least as often as the
// countdown between two clock reads.
void poll_for(std::chrono::milliseconds duration) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t polls = 0; polls < polls_per_clock_read || std::chrono::steady_clock::now() - start < duration;
         ++polls) {
        poll_interruption();
    }
}

TEST(RunParts, TheCallersCheckRunsDuringAJobOfManyShortPasses) {
    // Sixty passes of 1 ms each, every one shorter than the interval between
    // checks; the clock runs on across them, so the caller's check runs.
    // And a caller that waits 60 ms for a worker runs its check meanwhile.
    static_assert(interruption_check_interval > std::chrono::milliseconds(1));
    std::uint64_t calls = 0;
    const auto count = [](void* calls) {
        ++*static_cast<std::uint64_t*>(calls);
        return false;
    };
    const InterruptionCheckScope scope(count, &calls);
    for (int pass = 0; pass < 60; ++pass) run_parts(2, [](std::size_t) { poll_for(std::chrono::milliseconds(1)); });
    EXPECT_GT(calls, 0u) << "short passes";
    calls = 0;
    run_parts(2, [](std::size_t part) {
        if (part == 1) poll_for(std::chrono::milliseconds(60));
    });
    EXPECT_GT(calls, 0u) << "waiting for a worker";
}

// Puts a stand-in for the readiness check of new workers in place for its
// lifetime, so that workers refuse their parts as they do where a new thread
// cannot allocate.
class WorkerReadiness {
public:
    explicit WorkerReadiness(detail::WorkerThreadReady ready) { detail::worker_thread_ready = ready; }
    ~WorkerReadiness() { detail::worker_thread_ready = saved_; }
    WorkerReadiness(const WorkerReadiness&) = delete;
    WorkerReadiness& operator=(const WorkerReadiness&) = delete;

private:
    detail::WorkerThreadReady saved_ = detail::worker_thread_ready;
};

std::atomic<unsigned> workers_readied = 0;

TEST(RunParts, PartsThatWorkersRefuseRunOnTheCallingThread) {
    const detail::WorkerThreadReady refuse_all = []() noexcept { return false; };
    const detail::WorkerThreadReady refuse_every_other = []() noexcept { return workers_readied++ % 2 == 1; };
    for (const auto ready : {refuse_all, refuse_every_other}) {
        const WorkerReadiness readiness(ready);
        for (const std::size_t parts : {2, 5}) {
            std::vector<std::atomic<int>> calls(parts);
            std::vector<std::thread::id> threads(parts);
            run_parts(parts, [&](std::size_t part) {
                ++calls[part];
                threads[part] = std::this_thread::get_id();
            });
            std::size_t on_calling_thread = 0;
            for (std::size_t part = 0; part < parts; ++part) {
                EXPECT_EQ(calls[part], 1) << parts << " parts, part " << part;
                on_calling_thread += threads[part] == std::this_thread::get_id();
            }
            if (ready == refuse_all) {
                EXPECT_EQ(on_calling_thread, parts);
            } else {
                EXPECT_GT(on_calling_thread, 1u) << parts << " parts";
            }
        }
        // A refused part that fails fails the job, as on a worker.
        EXPECT_THROW(run_parts(3,
                               [](std::size_t part) {
                                   if (part == 2) throw std::logic_error("part failed");
                               }),
                     std::logic_error);
    }
}

TEST(PartStart, SplitsARangeIntoAlignedStretchesThatCoverIt) {
    for (const std::uint64_t total : {0ull, 1ull, 63ull, 64ull, 1000ull, 1ull << 40}) {
        for (const std::size_t parts : {1, 2, 3, 8}) {
            EXPECT_EQ(part_start(0, parts, total, 64), 0u);
            EXPECT_EQ(part_start(parts, parts, total, 64), total);
            for (std::size_t part = 1; part < parts; ++part) {
                EXPECT_EQ(part_start(part, parts, total, 64) % 64, 0u);
                EXPECT_LE(part_start(part - 1, parts, total, 64), part_start(part, parts, total, 64));
            }
        }
    }
    EXPECT_GE(parts_for(0), 1u);
    EXPECT_LE(parts_for(std::uint64_t{1} << 40), hardware_threads());
}

// Read-backs large enough to be split between threads (where the machine
// has more than one CPU) give back exactly what was indexed.
TEST(ParallelReadBack, GivesBackTheTextAndEveryPosition) {
    std::mt19937_64 rng(13122026);
    const auto alphabet = naive::random_alphabet<std::uint16_t>(rng, 300, 0xffff);
    const auto text = naive::random_text<std::uint16_t>(rng, 3 * elements_per_part + 17, alphabet);
    const FMIndex<std::uint16_t> index(text);
    EXPECT_EQ(unwrap(index.values()), text);
    // A single Symbol occurs in so many rows that they are located by one
    // sweep over the whole text.
    const std::span<const std::uint16_t> frequent = std::span(text).first(1);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t p = 0; p < text.size(); ++p) {
        if (text[p] == frequent[0]) expected.push_back(p);
    }
    auto located = unwrap(index.locate(frequent));
    std::sort(located.begin(), located.end());
    EXPECT_EQ(located, expected);

    std::vector<std::span<const std::uint16_t>> documents;
    for (std::size_t start = 0; start < text.size(); start += 100'000) {
        documents.push_back(std::span(text).subspan(start, std::min<std::size_t>(100'000, text.size() - start)));
    }
    const MultiFMIndex<std::uint16_t> multi_index(documents);
    const auto values = unwrap(multi_index.values());
    ASSERT_EQ(values.size(), documents.size());
    for (std::size_t d = 0; d < documents.size(); ++d) {
        EXPECT_TRUE(std::equal(values[d].begin(), values[d].end(), documents[d].begin(), documents[d].end())) << d;
    }
    std::map<std::uint64_t, std::vector<std::uint64_t>> expected_by_document;
    for (const std::uint64_t p : expected) expected_by_document[p / 100'000].push_back(p % 100'000);
    auto located_by_document = unwrap(multi_index.locate(frequent));
    for (auto& [doc, offsets] : located_by_document) std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(located_by_document, expected_by_document);
}

}  // namespace
}  // namespace textrove
