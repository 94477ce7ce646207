#include "runtime/interruption.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "index/fm_index.hpp"
#include "index/multi_fm_index.hpp"
#include "naive_model.hpp"

namespace textrove {
namespace {

using naive::unwrap;

// A check that counts its calls and asks to stop from call `stop_at` on.
struct CountingCheck {
    std::uint64_t stop_at = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t calls = 0;

    static bool check(void* self) {
        auto& counting = *static_cast<CountingCheck*>(self);
        return ++counting.calls >= counting.stop_at;
    }
};

// A text long enough that each operation below runs for well over the
// interval between checks, one index over it and one over its pieces.
struct Fixture {
    std::vector<std::uint8_t> text;
    std::vector<std::span<const std::uint8_t>> documents;
    FMIndex<std::uint8_t> index;
    MultiFMIndex<std::uint8_t> multi_index;

    static std::vector<std::uint8_t> make_text() {
        std::mt19937_64 rng(20261213);
        const auto alphabet = naive::random_alphabet<std::uint8_t>(rng, 8, 255);
        return naive::random_text<std::uint8_t>(rng, std::size_t{1} << 21, alphabet);
    }
    static std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> text) {
        std::vector<std::span<const std::uint8_t>> pieces;
        for (std::size_t start = 0; start < text.size(); start += 1000) {
            pieces.push_back(text.subspan(start, std::min<std::size_t>(1000, text.size() - start)));
        }
        return pieces;
    }

    Fixture() : text(make_text()), documents(split(text)), index(text), multi_index(documents) {}
};

const Fixture& fixture() {
    static const Fixture built;
    return built;
}

// One long core call, reduced to numbers that tell whether it ran fully.
struct Operation {
    std::string name;
    std::function<std::vector<std::uint64_t>(const Fixture&)> run;
};

// One Symbol: an eighth of all rows, resolved by a sweep over the text.
std::span<const std::uint8_t> frequent_pattern(const Fixture& f) { return std::span(f.text).first(1); }
// Two Symbols: a 64th of all rows, resolved by a walk per row.
std::span<const std::uint8_t> common_pattern(const Fixture& f) { return std::span(f.text).first(2); }

const std::vector<Operation> operations = {
    {"FMIndexBuild",
     [](const Fixture& f) {
         const FMIndex<std::uint8_t> built(f.text);
         return std::vector<std::uint64_t>{built.base().len(), built.base().start_row()};
     }},
    {"MultiFMIndexBuild",
     [](const Fixture& f) {
         const MultiFMIndex<std::uint8_t> built(f.documents);
         return std::vector<std::uint64_t>{built.base().len(), built.base().start_row(), built.doc_count()};
     }},
    {"LocateFrequentPattern", [](const Fixture& f) { return unwrap(f.index.locate(frequent_pattern(f))); }},
    {"LocateCommonPattern", [](const Fixture& f) { return unwrap(f.index.locate(common_pattern(f))); }},
    {"Values",
     [](const Fixture& f) {
         const auto values = unwrap(f.index.values());
         return std::vector<std::uint64_t>(values.begin(), values.end());
     }},
    {"WholeSubstring",
     [](const Fixture& f) {
         const auto elements = unwrap(f.index.substring(0, f.text.size()));
         return std::vector<std::uint64_t>(elements.begin(), elements.end());
     }},
    {"MultiCountFrequentPattern",
     [](const Fixture& f) {
         std::vector<std::uint64_t> flat;
         for (const auto& [doc, count] : unwrap(f.multi_index.count(frequent_pattern(f)))) {
             flat.insert(flat.end(), {doc, count});
         }
         return flat;
     }},
};

class InterruptionTest : public ::testing::TestWithParam<Operation> {};

INSTANTIATE_TEST_SUITE_P(LongCalls, InterruptionTest, ::testing::ValuesIn(operations),
                         [](const auto& info) { return info.param.name; });

TEST_P(InterruptionTest, StopsWhenTheCheckAsks) {
    const Fixture& f = fixture();
    const auto uninterrupted = GetParam().run(f);
    for (const std::uint64_t stop_at : {1, 2}) {
        CountingCheck counting{stop_at};
        {
            const InterruptionCheckScope scope(CountingCheck::check, &counting);
            EXPECT_THROW(GetParam().run(f), Interrupted) << "stop at call " << stop_at;
        }
        EXPECT_EQ(counting.calls, stop_at);
    }
    // Neither the indexes the calls read nor the thread's state were changed.
    EXPECT_EQ(GetParam().run(f), uninterrupted);
}

TEST_P(InterruptionTest, RunsToTheEndWhileTheCheckLetsItGoOn) {
    const Fixture& f = fixture();
    const auto uninterrupted = GetParam().run(f);
    CountingCheck counting;
    const InterruptionCheckScope scope(CountingCheck::check, &counting);
    EXPECT_EQ(GetParam().run(f), uninterrupted);
    EXPECT_GT(counting.calls, 0u);
}

TEST(InterruptionCheckScope, PutsBackTheCheckInstalledBefore) {
    const Fixture& f = fixture();
    CountingCheck outer;
    const InterruptionCheckScope outer_scope(CountingCheck::check, &outer);
    {
        CountingCheck inner{1};
        const InterruptionCheckScope inner_scope(CountingCheck::check, &inner);
        EXPECT_THROW(FMIndex<std::uint8_t>{f.text}, Interrupted);
    }
    const std::uint64_t calls_before = outer.calls;
    EXPECT_EQ(FMIndex<std::uint8_t>(f.text).base().len(), f.text.size() + 1);
    EXPECT_GT(outer.calls, calls_before);
}

TEST(InterruptionCheckScope, TheClockRunsOnAcrossCallsShorterThanTheInterval) {
    // Sixty calls of about 1 ms each, every one in a scope of its own: the
    // clock runs on from one scope to the next, so the check runs.
    static_assert(interruption_check_interval > std::chrono::milliseconds(1));
    CountingCheck counting;
    for (int call = 0; call < 60; ++call) {
        const InterruptionCheckScope scope(CountingCheck::check, &counting);
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t polls = 0;
             polls < polls_per_clock_read || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1);
             ++polls) {
            poll_interruption();
        }
    }
    EXPECT_GT(counting.calls, 0u);
}

TEST(InterruptionCheckDue, CountsAPollAndSaysSoOncePerInterval) {
    // Calls that poll nothing but are counted as polls: the check falls due
    // at least once in 30 ms of them, and at most once per interval.
    std::uint64_t due = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::duration{};
    while (elapsed < std::chrono::milliseconds(30)) {
        due += interruption_check_due();
        elapsed = std::chrono::steady_clock::now() - start;
    }
    EXPECT_GT(due, 0u);
    EXPECT_LE(due, static_cast<std::uint64_t>(elapsed / interruption_check_interval) + 1);
}

}  // namespace
}  // namespace textrove
