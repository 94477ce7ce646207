#include "succinct/huffman_shape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <queue>
#include <random>
#include <span>
#include <utility>
#include <vector>

namespace textrove {
namespace {

using Sym = Symbol<std::uint32_t>;
using Frequencies = std::vector<std::pair<Sym, std::uint64_t>>;

std::vector<std::uint8_t> huffman_lengths(const Frequencies& frequencies) {
    return HuffmanShape::huffman_code_lengths(std::span<const std::pair<Sym, std::uint64_t>>(frequencies));
}
std::vector<std::uint8_t> chosen_lengths(const Frequencies& frequencies) {
    return HuffmanShape::code_lengths(std::span<const std::pair<Sym, std::uint64_t>>(frequencies));
}

std::uint64_t weighted_length(const Frequencies& frequencies, const std::vector<std::uint8_t>& lengths) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) bits += frequencies[i].second * lengths[i];
    return bits;
}

// The optimal weighted code length by the textbook Huffman construction:
// every merge of the two lightest trees adds their weight once per level.
std::uint64_t optimal_weighted_length(const Frequencies& frequencies) {
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> trees;
    for (const auto& [symbol, count] : frequencies) trees.push(count);
    std::uint64_t bits = 0;
    while (trees.size() > 1) {
        const std::uint64_t lightest = trees.top();
        trees.pop();
        const std::uint64_t next = trees.top();
        trees.pop();
        bits += lightest + next;
        trees.push(lightest + next);
    }
    return bits;
}

// Small alphabets with uniform, narrow (many ties), wide and geometric
// weights: the lengths fill a full tree (Kraft's sum is exactly 1) and cost
// what the textbook construction costs.
TEST(HuffmanShapeTest, HuffmanCodeLengthsAreOptimal) {
    std::mt19937_64 rng(21);
    for (int round = 0; round < 400; ++round) {
        const std::size_t sigma = 2 + rng() % 60;
        const int kind = round % 4;
        std::uniform_int_distribution<std::uint64_t> narrow(1, 3);
        std::uniform_int_distribution<std::uint64_t> wide(1, std::uint64_t{1} << 40);
        std::geometric_distribution<std::uint64_t> geometric(0.05);
        Frequencies frequencies;
        for (std::size_t i = 0; i < sigma; ++i) {
            const std::uint64_t count = kind == 0   ? 1
                                        : kind == 1 ? narrow(rng)
                                        : kind == 2 ? wide(rng)
                                                    : std::uint64_t{1} << (geometric(rng) % 40);
            frequencies.emplace_back(Sym::element(static_cast<std::uint32_t>(i)), count);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << " sigma " << sigma);
        const std::vector<std::uint8_t> lengths = huffman_lengths(frequencies);
        ASSERT_EQ(lengths.size(), sigma);
        const std::uint64_t deepest = *std::max_element(lengths.begin(), lengths.end());
        ASSERT_LE(deepest, HuffmanShape::longest_code);
        std::uint64_t kraft = 0;  // in units of 2^-deepest
        for (const std::uint8_t length : lengths) {
            ASSERT_GE(length, 1u);
            kraft += std::uint64_t{1} << (deepest - length);
        }
        EXPECT_EQ(kraft, std::uint64_t{1} << deepest);
        EXPECT_EQ(weighted_length(frequencies, lengths), optimal_weighted_length(frequencies));
    }
}

TEST(HuffmanShapeTest, ASingleSymbolGetsAOneBitCode) {
    const Frequencies lone{{Sym::sentinel(), 9}};
    EXPECT_EQ(huffman_lengths(lone), std::vector<std::uint8_t>{1});
    EXPECT_EQ(chosen_lengths(lone), std::vector<std::uint8_t>{1});
}

// The sentinel and the Elements 0 .. sigma - 2, one occurrence each, but the
// sentinel `heavy` times.
Frequencies one_heavy(std::uint64_t sigma, std::uint64_t heavy) {
    Frequencies frequencies{{Sym::sentinel(), heavy}};
    for (std::uint32_t value = 0; value + 1 < sigma; ++value) frequencies.emplace_back(Sym::element(value), 1);
    return frequencies;
}

// Huge alphabets in Symbol order take balanced code lengths unless
// Huffman's save more bits of the levels than the tables they keep: 2·σ
// keys of 16 bits for 65,536 Symbols, 2,097,152 bits. With one Symbol W
// times and the others once, Huffman gives the heavy one a 1-bit code and
// the 65,535 others 1 + (one 15-bit, 65,534 16-bit) codes, while a balanced
// code gives all 16 bits: Huffman saves 15·W - 65,534 bits, at most the
// tables for W = 144,179, more for W = 144,180. Out of Symbol order the
// leaves cannot go in Symbol order, and Huffman's lengths stay.
TEST(HuffmanShapeTest, BalancedLengthsWhereTheyCostLessThanTheTables) {
    constexpr std::uint64_t sigma = 65536;
    const std::uint64_t table_bits = 2 * sigma * 16;
    const std::vector<std::uint8_t> balanced(sigma, 16);
    struct Case {
        std::uint64_t heavy;
        bool in_symbol_order;
        bool balanced;
    };
    for (const Case& c : {Case{144179, true, true}, Case{144180, true, false}, Case{144179, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "W " << c.heavy << (c.in_symbol_order ? " in order" : " reversed"));
        Frequencies frequencies = one_heavy(sigma, c.heavy);
        if (!c.in_symbol_order) std::reverse(frequencies.begin(), frequencies.end());
        const std::vector<std::uint8_t> huffman = huffman_lengths(frequencies);
        const std::uint64_t saved = weighted_length(frequencies, balanced) - weighted_length(frequencies, huffman);
        ASSERT_EQ(saved, 15 * c.heavy - 65534);
        ASSERT_EQ(saved <= table_bits, c.heavy == 144179);
        EXPECT_EQ(chosen_lengths(frequencies), c.balanced ? balanced : huffman);
    }

    // 70,000 Symbols once each: a balanced code costs Huffman's, and gives
    // the first 2^17 - 70,000 Symbols 16 bits, the others 17.
    const Frequencies even = one_heavy(70000, 1);
    const std::vector<std::uint8_t> lengths = chosen_lengths(even);
    ASSERT_EQ(lengths.size(), 70000u);
    for (std::size_t i = 0; i < lengths.size(); ++i) ASSERT_EQ(lengths[i], i < 131072 - 70000 ? 16 : 17) << i;
}

// Walks down from the root along `code` by the children rule (node j's
// children are j and I_d + j) and returns the leaf it ends at; fails when
// the walk meets a leaf before the code ends or is still inside at its end.
std::uint64_t leaf_reached(const HuffmanShape& shape, std::uint64_t code, std::uint64_t length) {
    std::uint64_t node = 0;
    for (std::uint64_t d = 0; d < length; ++d) {
        EXPECT_LT(node, shape.internal_nodes(d)) << "the walk met a leaf at depth " << d;
        node = ((code >> d) & 1) ? shape.internal_nodes(d) + node : node;
    }
    EXPECT_GE(node, shape.internal_nodes(length)) << "the code ends at an internal node";
    return shape.first_leaf(length) + node - shape.internal_nodes(length);
}

// For full trees of up to 63 levels: every leaf's code has its depth as
// length, leads back to it from the root, and is no prefix of another; at
// each depth, in the order of the low d bits of the codes, the prefixes of
// longer codes come first and the leaves of depth d follow in leaf order.
TEST(HuffmanShapeTest, NumberingGivesPrefixFreeCodesInLevelOrder) {
    std::vector<std::vector<std::uint64_t>> trees = {{0, 2},       {0, 1, 2},       {0, 0, 4},      {0, 1, 0, 4},
                                                     {0, 0, 3, 2}, {0, 1, 1, 1, 2}, {0, 0, 2, 3, 2}};
    std::vector<std::uint64_t> deepest(64, 1);
    deepest[0] = 0;
    deepest[63] = 2;
    trees.push_back(deepest);
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20; ++round) {
        Frequencies frequencies;
        std::geometric_distribution<std::uint64_t> geometric(0.2);
        const std::uint64_t sigma = 3 + rng() % 200;
        for (std::uint32_t i = 0; i < sigma; ++i) {
            frequencies.emplace_back(Sym::element(i), std::uint64_t{1} << (geometric(rng) % 30));
        }
        const std::vector<std::uint8_t> lengths = huffman_lengths(frequencies);
        std::vector<std::uint64_t> leaves_at(*std::max_element(lengths.begin(), lengths.end()) + 1, 0);
        for (const std::uint8_t length : lengths) ++leaves_at[length];
        trees.push_back(leaves_at);
    }
    for (const std::vector<std::uint64_t>& leaves_at : trees) {
        SCOPED_TRACE(::testing::PrintToString(leaves_at));
        const auto shape = HuffmanShape::of_leaf_counts(leaves_at);
        ASSERT_TRUE(shape.has_value());
        ASSERT_EQ(shape->depth(), leaves_at.size() - 1);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> codes;  // code, length
        for (std::uint64_t leaf = 0; leaf < shape->leaf_count(); ++leaf) {
            const std::uint64_t length = shape->depth_of_leaf(leaf);
            ASSERT_GE(length, 1u);
            ASSERT_LT(leaf - shape->first_leaf(length), leaves_at[length]) << leaf;
            const std::uint64_t code = shape->code_of_leaf(leaf, length);
            ASSERT_EQ(leaf_reached(*shape, code, length), leaf);
            codes.emplace_back(code, length);
        }
        ASSERT_EQ(codes.size(), std::accumulate(leaves_at.begin(), leaves_at.end(), std::uint64_t{0}));
        const auto low_bits = [](std::uint64_t code, std::uint64_t d) { return code & ((std::uint64_t{1} << d) - 1); };
        for (std::uint64_t a = 0; a < codes.size(); ++a) {
            for (std::uint64_t b = 0; b < codes.size(); ++b) {
                const auto [code_a, length_a] = codes[a];
                const auto [code_b, length_b] = codes[b];
                // Leaf a sorts after the prefix of b at its depth, so no code
                // is a prefix of another; leaves of one depth differ.
                if (length_a < length_b) {
                    ASSERT_LT(low_bits(code_b, length_a), code_a) << a << " " << b;
                } else if (a != b && length_a == length_b) {
                    ASSERT_EQ(code_a < code_b, a < b) << a << " " << b;
                }
            }
        }
    }
}

TEST(HuffmanShapeTest, RefusesLeafCountsOfNoFullTree) {
    std::vector<std::uint64_t> too_deep(65, 1);
    too_deep[0] = 0;
    too_deep[64] = 2;
    const std::vector<std::vector<std::uint64_t>> refused = {
        {},                                                   // no depth
        {0},                                                  // no leaf
        {1, 0},                                               // a leaf at the root
        {0, 1},                                               // a missing sibling
        {0, 3},                                               // more leaves than places
        {0, 1, 1},                                            // an internal node with one child
        {0, 0, 0},                                            // no leaves at all
        {0, 2, 2},                                            // leaves below no internal node
        {0, 1, 3},                                            // one leaf too many at the bottom
        {0, std::uint64_t{1} << 63, std::uint64_t{1} << 63},  // counts past any tree
        too_deep,                                             // a 64-bit code
    };
    for (const std::vector<std::uint64_t>& leaves_at : refused) {
        EXPECT_FALSE(HuffmanShape::of_leaf_counts(leaves_at).has_value()) << ::testing::PrintToString(leaves_at);
    }
}

}  // namespace
}  // namespace textrove
