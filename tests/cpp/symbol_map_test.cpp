#include "utils/symbol_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>

namespace textrove {
namespace {

// Fills a map of each kind with the same random insertions (repeated keys
// included, where the first insertion must win) and compares every lookup,
// misses included, with std::map.
template <class Element>
void check_against_std_map(std::uint64_t max_value, std::size_t insertions) {
    using Sym = Symbol<Element>;
    std::mt19937_64 rng(insertions);
    std::uniform_int_distribution<std::uint64_t> values(0, max_value);
    SymbolMap<Element> map;
    std::map<typename Sym::Key, std::uint64_t> expected;
    const auto draw = [&] { return Sym::element(static_cast<Element>(values(rng))); };
    for (std::size_t i = 0; i < insertions; ++i) {
        const Sym symbol = i % 97 == 0 ? Sym::sentinel() : draw();
        map.insert_if_absent(symbol, i);
        expected.try_emplace(symbol.key(), i);
    }
    EXPECT_EQ(map.size(), expected.size());
    EXPECT_EQ(map.empty(), expected.empty());
    for (const auto& [key, value] : expected) EXPECT_EQ(map.find(Sym::from_key(key)), value);
    for (std::size_t i = 0; i < 1000; ++i) {
        const Sym symbol = draw();
        const auto it = expected.find(symbol.key());
        EXPECT_EQ(map.find(symbol), it == expected.end() ? std::nullopt : std::optional(it->second));
    }
}

TEST(SymbolMapTest, AgreesWithStdMap) {
    for (const std::size_t insertions : {0, 1, 15, 16, 17, 1000, 50000}) {
        SCOPED_TRACE(insertions);
        check_against_std_map<std::uint8_t>(0xFF, insertions);
        check_against_std_map<std::uint16_t>(0xFFFF, insertions);
        // Code points, and the whole 32-bit range with its largest value.
        check_against_std_map<std::uint32_t>(0x10FFFF, insertions);
        check_against_std_map<std::uint32_t>(0xFFFFFFFF, insertions);
    }
}

// A few large keys make a hash table, not an array as long as the largest.
TEST(SymbolMapTest, SizeFollowsEntriesNotKeys) {
    SymbolMap<std::uint16_t> few;
    few.insert_if_absent(Symbol<std::uint16_t>::sentinel(), 0);
    few.insert_if_absent(Symbol<std::uint16_t>::element(0x4E2D), 1);
    few.insert_if_absent(Symbol<std::uint16_t>::element(0x6587), 2);
    EXPECT_FALSE(few.is_dense());
    EXPECT_LT(few.size_in_bytes(), 1024u);
    EXPECT_EQ(few.find(Symbol<std::uint16_t>::element(0x6587)), 2u);
    EXPECT_EQ(few.find(Symbol<std::uint16_t>::sentinel()), 0u);

    SymbolMap<std::uint16_t> many;
    for (std::uint16_t value = 0; value < 1000; ++value) {
        many.insert_if_absent(Symbol<std::uint16_t>::element(value), value);
    }
    EXPECT_TRUE(many.is_dense());
}

TEST(SymbolMapTest, KeysThatShareHashBitsStayApart) {
    // Multiples of a large power of two collide in the low bits of the key.
    SymbolMap<std::uint32_t> map;
    for (std::uint32_t i = 0; i < 64; ++i) map.insert_if_absent(Symbol<std::uint32_t>::element(i << 26), i);
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_EQ(map.find(Symbol<std::uint32_t>::element(i << 26)), i);
    EXPECT_EQ(map.find(Symbol<std::uint32_t>::element(1)), std::nullopt);
}

}  // namespace
}  // namespace textrove
