#include "succinct/int_vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace textrove {
namespace {

// Every width, with values that fill it (so entries straddle words at every
// offset) and a count that is not a multiple of 64.
TEST(IntVectorTest, ReadsBackEveryWidth) {
    std::mt19937_64 rng(5);
    for (unsigned width = 0; width <= 64; ++width) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        std::vector<std::uint64_t> values(1000);
        for (std::uint64_t& value : values) value = rng() & mask;
        values[3] = mask;  // the largest value, so the width is exact
        const IntVector packed(values);
        EXPECT_EQ(packed.width(), width);
        ASSERT_EQ(packed.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(packed[i], values[i]) << i;
        EXPECT_LE(packed.size_in_bytes(), (values.size() * width + 63) / 64 * 8 + 8);
    }
}

// Entries put in reverse order, every third one left out, at widths where
// they straddle words.
TEST(IntVectorTest, PacksScatteredEntries) {
    for (const unsigned width : {1u, 7u, 33u, 64u}) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        const auto value_of = [&](std::uint64_t i) { return (i * 0x9E3779B97F4A7C15u | 1) & mask; };
        const IntVector packed(IntVector::Scattered{}, 500, width, [&](auto put) {
            for (std::uint64_t i = 500; i-- > 0;) {
                if (i % 3 != 0) put(i, value_of(i));
            }
        });
        ASSERT_EQ(packed.size(), 500u);
        for (std::uint64_t i = 0; i < 500; ++i) ASSERT_EQ(packed[i], i % 3 != 0 ? value_of(i) : 0) << i;
    }
}

// Two threads put alternate entries, so that every word is written by both
// at once; none of the bits either puts may be lost.
TEST(IntVectorTest, PacksEntriesPutFromSeveralThreads) {
    constexpr std::uint64_t size = 2'000'000;
    for (const unsigned width : {7u, 33u}) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
        const auto value_of = [&](std::uint64_t i) { return (i * 0x9E3779B97F4A7C15u | 1) & mask; };
        const IntVector packed(IntVector::ScatteredConcurrently{}, size, width, [&](auto put) {
            const auto put_every_other = [&](std::uint64_t first) {
                for (std::uint64_t i = first; i < size; i += 2) put(i, value_of(i));
            };
            std::thread odd(put_every_other, 1);
            put_every_other(0);
            odd.join();
        });
        for (std::uint64_t i = 0; i < size; ++i) ASSERT_EQ(packed[i], value_of(i)) << i;
    }
}

TEST(IntVectorTest, EmptyAndZeros) {
    EXPECT_EQ(IntVector(std::vector<std::uint64_t>{}).size(), 0u);
    const IntVector zeros(std::vector<std::uint64_t>(5, 0));
    EXPECT_EQ(zeros.width(), 0u);
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(zeros[i], 0u);
}

}  // namespace
}  // namespace textrove
