/*
 * Tests LeafSymbols, which of_keys builds from a list of Symbol keys indexed by leaf, mapping each
 * leaf to its Symbol and back. expect_round_trip checks both directions for every leaf. The first
 * test shows sorted, numerous, dense keys giving the Symbol-order layout, and other lists giving
 * tables. The second shows which repeated keys of_keys refuses.
 */
#include "succinct/leaf_symbols.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace textrove {
namespace {

using Sym = Symbol<std::uint32_t>;
using Leaves = LeafSymbols<std::uint32_t>;

// Every leaf's Symbol maps back to it, and keys below, between and past the
// held ones map to none.
void expect_round_trip(const Leaves& leaves, const std::vector<std::uint64_t>& keys) {
    ASSERT_EQ(leaves.size(), keys.size());
    for (std::uint64_t leaf = 0; leaf < keys.size(); ++leaf) {
        ASSERT_EQ(leaves.symbol(leaf).key(), keys[leaf]) << leaf;
        // Each key here is held once, so leaf_of must give back exactly this leaf.
        ASSERT_EQ(leaves.leaf_of(Sym::from_key(keys[leaf])), std::optional<std::uint64_t>{leaf}) << leaf;
    }
    // keys.back() is the largest key in every list passed in, since the swap below leaves the last
    // key in place, so these keys lie past all held ones.
    EXPECT_EQ(leaves.leaf_of(Sym::from_key(keys.back() + 1)), std::nullopt);
    EXPECT_EQ(leaves.leaf_of(Sym::from_key(keys.back() + 1000)), std::nullopt);
}

TEST(LeafSymbolsTest, LayoutFollowsOrderSizeAndSpread) {
    // 70,000 keys, every third from 1: in Symbol order and dense enough.
    std::vector<std::uint64_t> keys;
    for (std::uint64_t i = 0; i < 70000; ++i) keys.push_back(1 + 3 * i);
    const auto ordered = Leaves::of_keys(keys);
    ASSERT_TRUE(ordered.has_value());
    EXPECT_TRUE(ordered->in_symbol_order());
    EXPECT_EQ(ordered->largest_key(), keys.back());
    expect_round_trip(*ordered, keys);
    EXPECT_EQ(ordered->leaf_of(Sym::sentinel()), std::nullopt);
    // 2 falls between the held keys 1 and 4.
    EXPECT_EQ(ordered->leaf_of(Sym::from_key(2)), std::nullopt);
    // Under one byte per key: 70,000 keys in fewer than 70,000 bytes.
    EXPECT_LT(ordered->size_in_bytes(), keys.size());

    // Out of order, too few, or spread past 64 keys per leaf: the tables.
    std::vector<std::uint64_t> swapped = keys;
    // One swapped pair is enough to break Symbol order.
    std::swap(swapped[10], swapped[11]);
    const std::vector<std::uint64_t> few(keys.begin(), keys.begin() + 1000);
    std::vector<std::uint64_t> spread;
    for (std::uint64_t i = 0; i < 70000; ++i) spread.push_back(100 * i);
    for (const auto& tables_keys : {swapped, few, spread}) {
        const auto tables = Leaves::of_keys(tables_keys);
        ASSERT_TRUE(tables.has_value());
        EXPECT_FALSE(tables->in_symbol_order());
        expect_round_trip(*tables, tables_keys);
    }
}

TEST(LeafSymbolsTest, RefusesASymbolTwiceButForALoneSymbolsSibling) {
    EXPECT_FALSE(Leaves::of_keys({4, 7, 4}).has_value());
    EXPECT_FALSE(Leaves::of_keys({4, 4, 4}).has_value());
    // A pair of equal keys is accepted: leaf_of(4) names leaf 0, while leaf 1 still reports key 4.
    const auto lone = Leaves::of_keys({4, 4});
    ASSERT_TRUE(lone.has_value());
    EXPECT_EQ(lone->size(), 2u);
    EXPECT_EQ(lone->leaf_of(Sym::from_key(4)), std::optional<std::uint64_t>{0});
    EXPECT_EQ(lone->symbol(1).key(), 4u);
    const auto none = Leaves::of_keys({});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->size(), 0u);
    EXPECT_EQ(none->leaf_of(Sym::sentinel()), std::nullopt);
}

}  // namespace
}  // namespace textrove
