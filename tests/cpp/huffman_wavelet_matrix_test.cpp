#include "succinct/huffman_wavelet_matrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "naive_model.hpp"

namespace textrove {
namespace {

using naive::unwrap;

template <class Element>
class HuffmanWaveletMatrixTest : public ::testing::Test {};

using ElementTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(HuffmanWaveletMatrixTest, ElementTypes);

template <class Element>
std::vector<std::pair<Symbol<Element>, std::uint64_t>> frequencies_of(const std::vector<Symbol<Element>>& sequence) {
    std::vector<Symbol<Element>> sorted = sequence;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<Symbol<Element>, std::uint64_t>> frequencies;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i] != sorted[i - 1]) frequencies.emplace_back(sorted[i], 0);
        ++frequencies.back().second;
    }
    return frequencies;
}

template <class Element>
HuffmanWaveletMatrix<Element> build(const std::vector<Symbol<Element>>& sequence) {
    return HuffmanWaveletMatrix<Element>(sequence.size(), frequencies_of(sequence),
                                         [&](std::uint64_t i) { return sequence[i]; });
}

// Access, rank at every index and the whole sequence against a direct count;
// `absent` does not occur.
template <class Element>
void expect_matches_sequence(const std::vector<Symbol<Element>>& sequence, Symbol<Element> absent) {
    const auto matrix = build(sequence);
    ASSERT_EQ(matrix.len(), sequence.size());
    EXPECT_EQ(matrix.values(), sequence);
    std::map<Symbol<Element>, std::uint64_t> seen;
    for (std::uint64_t i = 0; i <= sequence.size(); ++i) {
        if (i < sequence.size()) {
            const auto symbol = sequence[i];
            ASSERT_EQ(unwrap(matrix.access_with_rank(i)), (std::pair{symbol, seen[symbol]})) << "index " << i;
            ASSERT_EQ(unwrap(matrix.rank_pair(symbol, i, sequence.size())).first, seen[symbol]) << "index " << i;
            ++seen[symbol];
        }
    }
    for (const auto& [symbol, total] : seen) {
        EXPECT_EQ(unwrap(matrix.rank(symbol, sequence.size())), total);
        EXPECT_EQ(unwrap(matrix.rank_pair(symbol, 0, 0)), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    }
    EXPECT_EQ(unwrap(matrix.rank(absent, sequence.size())), 0u);
    EXPECT_EQ(matrix.rank(absent, sequence.size() + 1).error(), index_out_of_bounds);
    EXPECT_EQ(matrix.access_with_rank(sequence.size()).error(), index_out_of_bounds);
}

TYPED_TEST(HuffmanWaveletMatrixTest, RandomSequencesMatch) {
    using Sym = Symbol<TypeParam>;
    std::mt19937_64 rng(3);
    for (const std::size_t alphabet_size : {1, 2, 3, 5, 40, 300}) {
        for (const std::size_t length : {1, 2, 63, 64, 65, 1000, 5000}) {
            SCOPED_TRACE(::testing::Message() << "alphabet " << alphabet_size << " length " << length);
            const auto alphabet = naive::random_alphabet<TypeParam>(rng, std::min<std::size_t>(alphabet_size, 255),
                                                                    std::numeric_limits<TypeParam>::max() - 1);
            // Skewed: value j drawn with weight 2^-j, so codes differ in length.
            std::geometric_distribution<std::size_t> pick(0.3);
            std::vector<Sym> sequence(length);
            for (Sym& symbol : sequence) {
                const std::size_t j = pick(rng) % (alphabet.size() + 1);
                symbol = j == alphabet.size() ? Sym::sentinel() : Sym::element(alphabet[j]);
            }
            expect_matches_sequence<TypeParam>(sequence, Sym::element(std::numeric_limits<TypeParam>::max()));
        }
    }
}

TYPED_TEST(HuffmanWaveletMatrixTest, OneSymbolAndEmpty) {
    using Sym = Symbol<TypeParam>;
    expect_matches_sequence<TypeParam>(std::vector<Sym>(100, Sym::sentinel()), Sym::element(0));
    expect_matches_sequence<TypeParam>(std::vector<Sym>(100, Sym::element(7)), Sym::sentinel());
    const auto empty = build(std::vector<Sym>{});
    EXPECT_EQ(empty.len(), 0u);
    EXPECT_EQ(unwrap(empty.rank(Sym::element(1), 0)), 0u);
}

// A build that reads its sequence from the workspace it works in, as the
// BWT's is read from the suffix array: narrow leaf numbers go over the
// entries already read, and each block's later entries are read by parts on
// several threads (5·2^20 elements: blocks of 2^21 elements and more). More
// than 65,536 leaves (70,000 values drawn 2^18 times) need 32-bit numbers,
// which only 64-bit entries hold two of.
TYPED_TEST(HuffmanWaveletMatrixTest, BuildsInAWorkspace) {
    using Sym = Symbol<TypeParam>;
    std::mt19937_64 rng(14);
    const auto with_workspace = [&]<class Entry>(const std::vector<Sym>& sequence, Entry) {
        std::vector<Entry> workspace(sequence.size());
        for (std::size_t i = 0; i < sequence.size(); ++i) workspace[i] = static_cast<Entry>(sequence[i].key());
        return HuffmanWaveletMatrix<TypeParam>(
            sequence.size(), frequencies_of(sequence),
            [&](std::uint64_t i) { return Sym::from_key(static_cast<typename Sym::Key>(workspace[i])); },
            std::span(workspace));
    };
    const std::pair<std::size_t, std::size_t> alphabets_and_lengths[] = {
        {1, 1}, {1, 1000}, {300, 1000}, {300, 5 << 20}, {70000, 1 << 18}};
    for (const auto& [wanted_alphabet, length] : alphabets_and_lengths) {
        if (wanted_alphabet > 0x10000 && sizeof(TypeParam) < 4) continue;
        const std::size_t alphabet_size = std::min<std::size_t>(wanted_alphabet, std::numeric_limits<TypeParam>::max());
        SCOPED_TRACE(::testing::Message() << "alphabet " << alphabet_size << " length " << length);
        // Below the largest value, whose key would not fit in 32 bits.
        const auto alphabet =
            naive::random_alphabet<TypeParam>(rng, alphabet_size, std::numeric_limits<TypeParam>::max() - 1);
        std::vector<Sym> sequence;
        for (const TypeParam element : naive::random_text<TypeParam>(rng, length, alphabet)) {
            sequence.push_back(Sym::element(element));
        }
        const auto plain = build(sequence);
        if (alphabet_size > 0x10000) {
            ASSERT_GT(plain.leaf_count(), 0x10000u);
        }
        for (const auto& matrix :
             {with_workspace(sequence, std::uint32_t{}), with_workspace(sequence, std::uint64_t{})}) {
            EXPECT_EQ(matrix.values(), sequence);
            for (std::uint64_t i = 0; i < length; i += 997) {
                ASSERT_EQ(unwrap(matrix.access_with_rank(i)), unwrap(plain.access_with_rank(i))) << i;
            }
        }
    }
}

// Code lengths are Huffman's: the levels hold at most n·(H0 + 1) bits, the
// most frequent Symbol has the shortest code, and frequencies that double
// give codes one bit apart.
TYPED_TEST(HuffmanWaveletMatrixTest, CodeLengthsFollowFrequencies) {
    using Sym = Symbol<TypeParam>;
    std::vector<Sym> sequence;
    // Symbol j occurs 2^(12 - j) times (and the last two once each): a
    // Huffman tree of depth 12 with code length j + 1.
    const auto symbol = [](std::uint64_t j) { return Sym::element(static_cast<TypeParam>(j)); };
    for (std::uint64_t j = 0; j < 12; ++j) sequence.insert(sequence.end(), std::uint64_t{1} << (11 - j), symbol(j));
    sequence.push_back(Sym::sentinel());
    const auto matrix = build(sequence);
    EXPECT_EQ(matrix.depth(), 12u);
    for (std::uint64_t j = 0; j < 11; ++j) EXPECT_EQ(matrix.code_length(symbol(j)), j + 1);
    EXPECT_EQ(matrix.code_length(symbol(11)), 12u);
    EXPECT_EQ(matrix.code_length(Sym::sentinel()), 12u);
    EXPECT_EQ(matrix.code_length(Sym::element(200)), 0u);
    expect_matches_sequence<TypeParam>(sequence, Sym::element(200));

    std::mt19937_64 rng(9);
    std::geometric_distribution<unsigned> pick(0.1);
    std::vector<Sym> skewed(20000);
    std::map<Sym, std::uint64_t> counts;
    for (Sym& symbol : skewed) ++counts[symbol = Sym::element(static_cast<TypeParam>(pick(rng) % 200))];
    const auto skewed_matrix = build(skewed);
    double entropy_bits = 0;
    std::uint64_t code_bits = 0;
    for (const auto& [symbol, count] : counts) {
        entropy_bits -= count * std::log2(double(count) / skewed.size());
        code_bits += count * skewed_matrix.code_length(symbol);
    }
    EXPECT_GE(code_bits, entropy_bits);
    EXPECT_LE(code_bits, entropy_bits + skewed.size());
}

// Alphabets of 100,000 values: where each occurs about as often as the
// others, the balanced code costs Huffman's nothing and the leaves go in
// Symbol order, so that the number of smaller elements comes from the run
// of each leaf; a skewed draw keeps Huffman's lengths and tables. Either way
// every access and rank matches.
TEST(HuffmanWaveletMatrixLargeAlphabetTest, LeavesInSymbolOrderWhereTheCodeIsBalanced) {
    using Sym = Symbol<std::uint32_t>;
    constexpr std::uint32_t alphabet_size = 100000;
    std::mt19937_64 rng(17);
    std::uniform_int_distribution<std::uint32_t> even(0, alphabet_size - 1);
    std::geometric_distribution<std::uint32_t> skewed(0.01);
    for (const bool balanced : {true, false}) {
        SCOPED_TRACE(balanced ? "even draw" : "skewed draw");
        // Every value once, then 500,000 more draws, and the sentinel.
        std::vector<Sym> sequence;
        for (std::uint32_t value = 0; value < alphabet_size; ++value) sequence.push_back(Sym::element(value));
        for (int i = 0; i < 500000; ++i) {
            sequence.push_back(Sym::element(balanced ? even(rng) : skewed(rng) % alphabet_size));
        }
        sequence.push_back(Sym::sentinel());
        std::shuffle(sequence.begin(), sequence.end(), rng);
        const auto matrix = build(sequence);
        ASSERT_EQ(matrix.leaves_in_symbol_order(), balanced);
        if (balanced) {
            std::uint64_t before = 0;
            for (const auto& [symbol, count] : frequencies_of(sequence)) {
                const std::uint64_t leaf = *matrix.leaf_of(symbol);
                ASSERT_EQ(matrix.leaf_symbol(leaf), symbol);
                ASSERT_EQ(matrix.occurrences_before(leaf), before) << leaf;
                ASSERT_EQ(matrix.leaf_occurrences(leaf), count) << leaf;
                before += count;
            }
        }
        expect_matches_sequence<std::uint32_t>(sequence, Sym::element(alphabet_size));
    }
}

}  // namespace
}  // namespace textrove
