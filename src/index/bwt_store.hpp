// BwtStore: what the FM-index asks of the structure that holds its BWT, a
// fixed sequence of Symbols (the sentinel included) of length len.
//
// The index addresses the store's distinct Symbols by leaf numbers
// 0 .. leaf_count() - 1: a backward-search step looks its Symbol's leaf up
// once, and an LF step gets the leaf from the access it makes, so that the C
// table (or the store's own count, for leaves in Symbol order) is read by
// leaf without a second lookup. The costs below are those of
// HuffmanWaveletMatrix (succinct/huffman_wavelet_matrix.hpp), the store
// BaseFMIndex takes by default: one bit-vector rank per code bit is one cache
// miss per level, |code(x)| levels for Symbol x.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "runtime/result.hpp"
#include "storage/archive.hpp"
#include "succinct/leaf_range.hpp"
#include "succinct/symbol.hpp"

namespace textrove {

namespace detail {

// Stand-ins for the arguments of a store's builds: the frequencies, a
// callback giving the Symbol at a position, and one called once the Symbols
// are read.
template <class Element>
using BwtFrequencies = std::span<const std::pair<Symbol<Element>, std::uint64_t>>;
template <class Element>
using BwtSymbolAt = Symbol<Element> (*)(std::uint64_t);
using BwtSymbolsRead = void (*)();

// A with_leaf_ids visitor that takes the leaves as the index does: a sequence
// of leaf numbers with a size.
struct LeafIdsVisitor {
    template <class Ids>
    requires requires(const Ids& ids, std::size_t i) {
        { ids.size() } -> std::convertible_to<std::uint64_t>;
        { ids[i] } -> std::convertible_to<std::uint64_t>;
    }
    std::uint64_t operator()(const Ids& ids) const { return ids.size(); }
};

}  // namespace detail

template <class Store, class Element>
concept BwtStore = std::unsigned_integral<Element> &&
    requires(const Store& store, Symbol<Element> symbol, std::uint64_t leaf, std::uint64_t index,
             std::span<const std::uint64_t> indexes, std::span<std::pair<std::uint64_t, std::uint64_t>> out,
             std::span<const LeafRange> queries, std::span<std::pair<std::uint64_t, std::uint64_t>> rank_pairs,
             ArchiveWriter& writer, ArchiveReader& reader) {
    // An empty store, which a load or a build then replaces.
    requires std::default_initializable<Store> && std::movable<Store>;
    // Builds over symbol_at(0), ..., symbol_at(len - 1), each called once, in
    // any order and from several threads; the frequencies list every Symbol
    // once, in Symbol order, with its count. Two passes over the elements per
    // level.
    requires std::constructible_from<Store, std::uint64_t, detail::BwtFrequencies<Element>,
                                     detail::BwtSymbolAt<Element>>;
    // The same over a workspace of len suffix-array entries that symbol_at
    // reads, never below the position asked for, and that the build may
    // overwrite; symbols_read() is called once symbol_at no longer is.
    requires std::constructible_from<Store, std::uint64_t, detail::BwtFrequencies<Element>,
                                     detail::BwtSymbolAt<Element>, std::span<std::uint32_t>, detail::BwtSymbolsRead>;
    requires std::constructible_from<Store, std::uint64_t, detail::BwtFrequencies<Element>,
                                     detail::BwtSymbolAt<Element>, std::span<std::uint64_t>, detail::BwtSymbolsRead>;
    // The sequence's length, len; O(1).
    { store.len() } -> std::same_as<std::uint64_t>;
    // The number of leaves: one per distinct Symbol (a lone Symbol may have
    // an unused second); O(1).
    { store.leaf_count() } -> std::same_as<std::uint64_t>;
    // The leaf of `symbol`, none when it does not occur; a table lookup or
    // one rank.
    { store.leaf_of(symbol) } -> std::same_as<std::optional<std::uint64_t>>;
    // The Symbol of `leaf` (< leaf_count()); a table read or one select.
    { store.leaf_symbol(leaf) } -> std::same_as<Symbol<Element>>;
    // The number of positions holding the Symbol of `leaf`; a search of the
    // code lengths and two packed reads.
    { store.leaf_occurrences(leaf) } -> std::same_as<std::uint64_t>;
    // Whether the leaf numbers follow Symbol order; O(1).
    { store.leaves_in_symbol_order() } -> std::same_as<bool>;
    // For leaves in Symbol order: the number of positions holding a smaller
    // Symbol, the C table's entry; a search of the code lengths and two
    // packed reads.
    { store.occurrences_before(leaf) } -> std::same_as<std::uint64_t>;
    // The Symbol at `index` and its rank there; IndexError when index >= len.
    // One bit read and one rank per code bit.
    { store.access_with_rank(index) } -> std::same_as<Result<std::pair<Symbol<Element>, std::uint64_t>>>;
    // The leaf at each of `indexes` (< len, unchecked) and its rank there,
    // into `out`, the walks side by side so that their cache misses overlap.
    // One bit read and one rank per code bit and index.
    { store.access_leaves_with_rank(indexes, out) } -> std::same_as<void>;
    // The ranks of `symbol` at a start and an end; IndexError past len. Two
    // ranks per code bit, in one walk.
    { store.rank_pair(symbol, index, index) } -> std::same_as<Result<std::pair<std::uint64_t, std::uint64_t>>>;
    // rank_pair of the Symbol at `leaf`, without looking the leaf up.
    { store.leaf_rank_pair(leaf, index, index) } -> std::same_as<Result<std::pair<std::uint64_t, std::uint64_t>>>;
    // leaf_rank_pair of each query (valid, unchecked) into `out`, the walks
    // side by side so that their cache misses overlap.
    { store.leaf_rank_pairs(queries, rank_pairs) } -> std::same_as<void>;
    // The number of positions below `index` holding `symbol`; IndexError past
    // len. Two ranks per code bit.
    { store.rank(symbol, index) } -> std::same_as<Result<std::uint64_t>>;
    // Calls visit(ids) with the leaf of every position, position 0 first, and
    // returns what it returns; one sequential pass per level, two arrays of
    // len leaf numbers.
    { store.with_leaf_ids(detail::LeafIdsVisitor{}) } -> std::same_as<std::uint64_t>;
    // The bytes the store holds; O(levels).
    { store.size_in_bytes() } -> std::same_as<std::uint64_t>;
    // Adds the store's sections to `writer`, which views its arrays: the
    // store must outlive it. O(leaf_count()) besides the views.
    { store.save(writer) } -> std::same_as<void>;
    // The store that the archive's next sections hold, checked so that no
    // query leaves its arrays; ValueError when they do not fit together.
    { Store::load(reader) } -> std::same_as<Result<Store>>;
};

}  // namespace textrove
