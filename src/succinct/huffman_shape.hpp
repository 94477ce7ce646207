// HuffmanShape: the shape of a Huffman wavelet matrix's tree: each Symbol's
// code length, and a numbering of the tree's nodes that fixes every code.
//
// The code lengths are Huffman's (`huffman_code_lengths`), or balanced ones
// where a huge alphabet gains less from Huffman's than the per-Symbol tables
// cost that a balanced code in Symbol order lets its matrix drop
// (`code_lengths`).
//
// The tree is kept as the number of leaves at each depth. Its nodes at each
// depth d are numbered internal nodes 0 .. I_d - 1 first, then leaves; the
// children of internal node j at depth d are node j (bit 0) and node I_d + j
// (bit 1) at depth d + 1. The leaves are numbered depth by depth, shallowest
// first, and in node order within a depth. A code's bit k is the branch taken at depth k, so a node's number
// at depth d orders it by the bits d - 1, d - 2, ..., 0 of the path to it,
// the highest first: by the value of the code's low d bits. In that order the
// code prefixes that go on come first and the codes that end at depth d
// last, which is what lets a wavelet matrix drop the elements whose code
// has ended at each level without moving the others (see
// succinct/huffman_wavelet_matrix.hpp). The numbering needs no table of
// codes: a leaf's code is found from its number and the counts per depth.
//
// Space: two 64-bit words per depth, 64 depths at most.
// Time: `depth_of_leaf` is a binary search over the depths; `code_of_leaf`
// one step per code bit. `huffman_code_lengths` sorts the σ frequencies,
// then takes O(σ) steps in one array of σ words (16 bytes per Symbol with
// the sort order, besides the result); `code_lengths` adds one pass.
// Follows Moffat and Katajainen, "In-place calculation of
// minimum-redundancy codes" (1995), for the code lengths.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "succinct/int_vector.hpp"
#include "succinct/leaf_symbols.hpp"
#include "succinct/symbol.hpp"

namespace textrove {

class HuffmanShape {
public:
    // The longest code: 63 bits, so that a code and a marker bit above it
    // fill a 64-bit word.
    static constexpr std::uint64_t longest_code = 63;

    // The Huffman code length of each Symbol of `frequencies` (its number of
    // occurrences, all > 0), in their order; a single Symbol gets a one-bit
    // code.
    template <std::unsigned_integral Element>
    static std::vector<std::uint8_t> huffman_code_lengths(
        std::span<const std::pair<Symbol<Element>, std::uint64_t>> frequencies);
    // Huffman's code lengths, or balanced ones where an alphabet in Symbol
    // order gains less from Huffman's than the tables that order drops.
    template <std::unsigned_integral Element>
    static std::vector<std::uint8_t> code_lengths(
        std::span<const std::pair<Symbol<Element>, std::uint64_t>> frequencies);

    // The empty tree, of a matrix over no elements.
    HuffmanShape() = default;
    // The tree with leaves_at[d] leaves at depth d; none when no full binary
    // tree of depth 1 to longest_code has them (leaves_at[0] is 0: the root
    // is no leaf).
    static std::optional<HuffmanShape> of_leaf_counts(std::span<const std::uint64_t> leaves_at);

    // The deepest leaf's depth; 0 for the empty tree.
    std::uint64_t depth() const { return internal_nodes_.empty() ? 0 : internal_nodes_.size() - 1; }
    std::uint64_t leaf_count() const { return leaves_by_depth_.empty() ? 0 : leaves_by_depth_.back(); }
    // I_d, for d <= depth().
    std::uint64_t internal_nodes(std::uint64_t d) const { return internal_nodes_[d]; }
    // The number of the first leaf of depth d, for 1 <= d <= depth() + 1
    // (leaf_count() for depth() + 1).
    std::uint64_t first_leaf(std::uint64_t d) const { return leaves_by_depth_[d]; }
    // The number of leaves of depth d, for 1 <= d <= depth().
    std::uint64_t leaves_at(std::uint64_t d) const { return leaves_by_depth_[d + 1] - leaves_by_depth_[d]; }
    // The depth of `leaf`: its code's length.
    std::uint64_t depth_of_leaf(std::uint64_t leaf) const {
        return static_cast<std::uint64_t>(std::upper_bound(leaves_by_depth_.begin(), leaves_by_depth_.end(), leaf) -
                                          leaves_by_depth_.begin()) -
               1;
    }
    // The code of `leaf`, a leaf at depth `length`: bit k is the branch taken
    // at depth k.
    std::uint64_t code_of_leaf(std::uint64_t leaf, std::uint64_t length) const;

    std::uint64_t size_in_bytes() const {
        return (internal_nodes_.size() + leaves_by_depth_.size()) * sizeof(std::uint64_t);
    }

private:
    // internal_nodes_[d]: I_d; leaves_by_depth_[d]: the first leaf of depth
    // d, from d = 0 to depth() + 1 (the first two 0).
    std::vector<std::uint64_t> internal_nodes_;
    std::vector<std::uint64_t> leaves_by_depth_;
};

// Huffman's algorithm by the two-queue method over the frequencies sorted
// ascending (a leaf before a merge of equal weight), in place: one array of
// the sorted weights turns into each merge's parent, then each merge's
// depth, then each leaf's depth. An alphabet of a million Symbols thus takes
// 16 bytes per Symbol (the weights and the sort order) besides the result.
template <std::unsigned_integral Element>
std::vector<std::uint8_t> HuffmanShape::huffman_code_lengths(
    std::span<const std::pair<Symbol<Element>, std::uint64_t>> frequencies) {
    const std::size_t sigma = frequencies.size();
    std::vector<std::uint8_t> lengths(sigma, 1);
    if (sigma <= 1) return lengths;
    std::vector<std::size_t> order(sigma);
    for (std::size_t i = 0; i < sigma; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return frequencies[a].second < frequencies[b].second; });
    std::vector<std::uint64_t> a(sigma);
    for (std::size_t i = 0; i < sigma; ++i) a[i] = frequencies[order[i]].second;
    const auto n = static_cast<std::int64_t>(sigma);
    // Merge `next` takes the two lightest of the leaves from `leaf` on and
    // the merges from `root` to next - 1, whose entries hold their weights;
    // a merge once taken holds the index of the merge that took it.
    a[0] += a[1];
    std::int64_t root = 0;
    std::int64_t leaf = 2;
    for (std::int64_t next = 1; next < n - 1; ++next) {
        for (int pick = 0; pick < 2; ++pick) {
            const bool take_merge = leaf >= n || (root < next && a[root] < a[leaf]);
            const std::uint64_t weight = take_merge ? a[root] : a[leaf++];
            a[next] = pick == 0 ? weight : a[next] + weight;
            if (take_merge) a[root++] = static_cast<std::uint64_t>(next);
        }
    }
    // The depth of each merge, from the last (the root, depth 0) down.
    a[n - 2] = 0;
    for (std::int64_t next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    // The leaves, heaviest first, fill the places the merges leave free at
    // each depth: `available` nodes at depth `depth`, `used` of them merges.
    std::int64_t available = 1;
    std::uint64_t depth = 0;
    std::int64_t next_leaf = n - 1;
    for (std::int64_t merge = n - 2; available > 0; ++depth) {
        std::int64_t used = 0;
        for (; merge >= 0 && a[merge] == depth; --merge) ++used;
        for (; available > used; --available) a[next_leaf--] = depth;
        available = 2 * used;
    }
    for (std::size_t i = 0; i < sigma; ++i) lengths[order[i]] = static_cast<std::uint8_t>(a[i]);
    return lengths;
}

// For an alphabet that may take leaves in Symbol order (LeafSymbols),
// balanced lengths wherever Huffman's would save fewer bits of the levels
// than the per-Symbol tables that order drops would take: the key of each
// leaf and the leaf of each key, two numbers about as wide as a key per
// Symbol. A balanced code of σ Symbols gives the first 2^⌈log2 σ⌉ - σ of
// them, in the order of `frequencies`, one bit less than the others; given in
// Symbol order, it numbers the leaves in that order. An index over a million
// code points that each occur once or a few times keeps about 8 bytes per
// Symbol fewer that way (the index drops its C table too), and loses nothing.
template <std::unsigned_integral Element>
std::vector<std::uint8_t> HuffmanShape::code_lengths(
    std::span<const std::pair<Symbol<Element>, std::uint64_t>> frequencies) {
    std::vector<std::uint8_t> lengths = huffman_code_lengths(frequencies);
    const std::uint64_t sigma = frequencies.size();
    std::uint64_t largest_key = 0;
    for (const auto& [symbol, count] : frequencies) largest_key = std::max<std::uint64_t>(largest_key, symbol.key());
    const bool in_symbol_order = std::is_sorted(frequencies.begin(), frequencies.end(),
                                                [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!in_symbol_order || !LeafSymbols<Element>::symbol_order_fits(sigma, largest_key)) return lengths;
    const std::uint64_t balanced_depth = static_cast<std::uint64_t>(std::bit_width(sigma - 1));
    const std::uint64_t shorter = (std::uint64_t{1} << balanced_depth) - sigma;
    std::uint64_t huffman_bits = 0;
    std::uint64_t balanced_bits = 0;
    for (std::uint64_t i = 0; i < sigma; ++i) {
        huffman_bits += frequencies[i].second * lengths[i];
        balanced_bits += frequencies[i].second * (i < shorter ? balanced_depth - 1 : balanced_depth);
    }
    const std::uint64_t table_bits = 2 * sigma * IntVector::width_for(largest_key);
    if (balanced_bits - huffman_bits > table_bits) return lengths;
    for (std::uint64_t i = 0; i < sigma; ++i) {
        lengths[i] = static_cast<std::uint8_t>(i < shorter ? balanced_depth - 1 : balanced_depth);
    }
    return lengths;
}

// Counts the internal nodes of each depth, top-down: each depth has twice
// the internal nodes above it, less its leaves. Within 63 depths, I_d is at
// most 2^d and the doubling never overflows.
inline std::optional<HuffmanShape> HuffmanShape::of_leaf_counts(std::span<const std::uint64_t> leaves_at) {
    if (leaves_at.size() < 2 || leaves_at.size() - 1 > longest_code || leaves_at[0] != 0) return std::nullopt;
    const std::uint64_t deepest = leaves_at.size() - 1;
    HuffmanShape shape;
    shape.internal_nodes_.assign(deepest + 1, 0);
    shape.internal_nodes_[0] = 1;
    for (std::uint64_t d = 1; d <= deepest; ++d) {
        const std::uint64_t above = shape.internal_nodes_[d - 1];
        if (2 * above < leaves_at[d]) return std::nullopt;
        shape.internal_nodes_[d] = 2 * above - leaves_at[d];
    }
    if (shape.internal_nodes_[deepest] != 0) return std::nullopt;
    shape.leaves_by_depth_.assign(deepest + 2, 0);
    for (std::uint64_t d = 1; d <= deepest; ++d) {
        shape.leaves_by_depth_[d + 1] = shape.leaves_by_depth_[d] + leaves_at[d];
    }
    return shape;
}

// The branches taken from the root to the leaf's node, found by walking up
// from it: a node of depth d numbered I_(d-1) or more is a bit-1 child.
inline std::uint64_t HuffmanShape::code_of_leaf(std::uint64_t leaf, std::uint64_t length) const {
    std::uint64_t node = internal_nodes_[length] + (leaf - leaves_by_depth_[length]);
    std::uint64_t code = 0;
    for (std::uint64_t d = length; d > 0; --d) {
        const bool bit = node >= internal_nodes_[d - 1];
        code |= std::uint64_t{bit} << (d - 1);
        if (bit) node -= internal_nodes_[d - 1];
    }
    return code;
}

}  // namespace textrove
