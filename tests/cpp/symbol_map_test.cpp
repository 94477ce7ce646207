#include "succinct/symbol_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace textrove {
namespace {

template <class Element>
using Layout = typename SymbolMap<Element>::Layout;

// Builds a map of `entries` distinct random keys up to max_value (the
// sentinel among them), checks the layout it chose, and compares every
// lookup, misses included, with std::map.
template <class Element>
void check_against_std_map(std::uint64_t max_value, std::size_t entries, Layout<Element> layout) {
    using Sym = Symbol<Element>;
    std::mt19937_64 rng(entries);
    std::uniform_int_distribution<std::uint64_t> values(0, max_value);
    const auto draw = [&] { return Sym::element(static_cast<Element>(values(rng))); };
    std::map<typename Sym::Key, std::uint64_t> expected;
    if (entries > 0) expected.emplace(Sym::sentinel().key(), 7);
    while (expected.size() < entries) expected.try_emplace(draw().key(), rng());
    std::vector<std::pair<Sym, std::uint64_t>> shuffled;
    for (const auto& [key, value] : expected) shuffled.emplace_back(Sym::from_key(key), value);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);

    const SymbolMap<Element> map(std::move(shuffled));
    EXPECT_EQ(map.layout(), layout);
    EXPECT_EQ(map.size(), expected.size());
    EXPECT_EQ(map.empty(), expected.empty());
    for (const auto& [key, value] : expected) EXPECT_EQ(map.find(Sym::from_key(key)), value);
    // Random probes, and the largest key of the type, beyond every layout's range.
    for (std::size_t i = 0; i < 1000; ++i) {
        const Sym symbol = i == 0 ? Sym::element(std::numeric_limits<Element>::max()) : draw();
        const auto it = expected.find(symbol.key());
        EXPECT_EQ(map.find(symbol), it == expected.end() ? std::nullopt : std::optional(it->second));
    }
}

TEST(SymbolMapTest, EachLayoutAgreesWithStdMap) {
    using L8 = Layout<std::uint8_t>;
    using L16 = Layout<std::uint16_t>;
    using L32 = Layout<std::uint32_t>;
    check_against_std_map<std::uint8_t>(0xFF, 0, L8::array);
    check_against_std_map<std::uint8_t>(0xFF, 3, L8::array);
    check_against_std_map<std::uint8_t>(0xFF, 257, L8::array);
    check_against_std_map<std::uint16_t>(999, 600, L16::array);
    // CJK text: thousands of characters over the 16-bit range.
    check_against_std_map<std::uint16_t>(0xFFFF, 5000, L16::ranked_bits);
    check_against_std_map<std::uint16_t>(0xFFFF, 17, L16::hash_table);
    // Every code point, a few emoji, and the whole 32-bit range.
    check_against_std_map<std::uint32_t>(0x10FFFF, 200000, L32::ranked_bits);
    check_against_std_map<std::uint32_t>(0x10FFFF, 50, L32::hash_table);
    check_against_std_map<std::uint32_t>(0xFFFFFFFF, 50000, L32::hash_table);
}

// A few large keys make a hash table, not an array as long as the largest.
TEST(SymbolMapTest, SizeFollowsEntriesNotKeys) {
    using Sym = Symbol<std::uint16_t>;
    const SymbolMap<std::uint16_t> few({{Sym::sentinel(), 0}, {Sym::element(0x4E2D), 1}, {Sym::element(0x6587), 2}});
    EXPECT_EQ(few.layout(), Layout<std::uint16_t>::hash_table);
    EXPECT_LT(few.size_in_bytes(), 1024u);
    EXPECT_EQ(few.find(Sym::element(0x6587)), 2u);
    EXPECT_EQ(few.find(Sym::sentinel()), 0u);

    // 5,000 keys spread over the 16-bit range: under 4 bytes each.
    std::vector<std::pair<Sym, std::uint64_t>> spread;
    for (std::uint16_t i = 0; i < 5000; ++i) spread.emplace_back(Sym::element(static_cast<std::uint16_t>(13 * i)), i);
    const SymbolMap<std::uint16_t> ranked(std::move(spread));
    EXPECT_EQ(ranked.layout(), Layout<std::uint16_t>::ranked_bits);
    EXPECT_LT(ranked.size_in_bytes(), 4u * 5000);
    EXPECT_EQ(ranked.find(Sym::element(13 * 4999)), 4999u);
    EXPECT_EQ(ranked.find(Sym::element(13 * 4999 - 1)), std::nullopt);
}

TEST(SymbolMapTest, KeysThatShareHashBitsStayApart) {
    // Multiples of a large power of two collide in the low bits of the key.
    using Sym = Symbol<std::uint32_t>;
    std::vector<std::pair<Sym, std::uint64_t>> entries;
    for (std::uint32_t i = 0; i < 64; ++i) entries.emplace_back(Sym::element(i << 26), i);
    const SymbolMap<std::uint32_t> map(std::move(entries));
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_EQ(map.find(Sym::element(i << 26)), i);
    EXPECT_EQ(map.find(Sym::element(1)), std::nullopt);
}

TEST(SymbolMapTest, RefusesASymbolTwice) {
    using Sym = Symbol<std::uint8_t>;
    EXPECT_THROW(SymbolMap<std::uint8_t>({{Sym::element(3), 0}, {Sym::sentinel(), 1}, {Sym::element(3), 2}}),
                 InvariantViolation);
}

}  // namespace
}  // namespace textrove
