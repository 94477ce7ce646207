// HuffmanWaveletMatrix: a fixed sequence of Symbols (the sentinel included)
// with access and rank, where each Symbol takes as many levels as its
// Huffman code has bits.
//
// Every Symbol gets a prefix-free code whose length is its Huffman code
// length: the path to its leaf in a HuffmanShape (succinct/huffman_shape.hpp).
// Level k holds bit k of the code of every element whose code is longer
// than k, in the arrangement S_k: S_0 is the sequence, and S_(k+1) the stable
// partition of S_k by bit k (zeros first, `zero_counts[k]` zeros) without
// the elements whose code ends at bit k. S_(k+1) is thus ordered by the
// value of the codes' low k + 1 bits, which is the order of the shape's
// nodes at depth k + 1; the shape numbers the leaves after the internal
// nodes, so the elements whose code ends there come after all the others,
// and dropping them moves none of the rest.
//
// Space: the levels hold Σ_x n_x·|code(x)| bits, at most n·(H0 + 1) for a
// sequence of zero-order entropy H0, each with BitVector's rank directory
// (14.3%) and no select samples; plus per leaf its run start and its Symbol
// and code, packed, and the shape's two words per level. The Symbols are
// kept as LeafSymbols: a SymbolMap from Symbol to leaf and each leaf's key,
// or, where the leaves are numbered in Symbol order, a bit per key of the
// range. The codes of alphabets from LeafSymbols::symbol_order_min_leaves on
// are found from the tree instead. A million distinct code points take about
// 3 bytes per Symbol beyond the levels in Symbol order, 8 otherwise.
// Time: `access_with_rank` and `rank` of Symbol x take |code(x)| bit-vector
// ranks, one cache miss each: on average H0 + 1 at most, where a wavelet
// matrix over the raw values takes the values' bit width.
// The build polls for interruption (runtime/interruption.hpp) once per 4096
// elements of each pass; its passes, and those of `with_leaf_ids`, run in
// parts on several threads (runtime/parallel.hpp) for long sequences.
// Saved (`save`, `load`) as the number of leaves of each code length, the
// Symbol of each leaf and the levels. A load rebuilds the codes from those,
// and the run starts and zero counts top-down from the levels, as the build
// does once its levels are written: the ones inside each internal node's
// stretch of a level give its children's sizes. That takes two ranks per
// internal node, and checks that the levels fit the tree, so that no walk of
// a loaded matrix leaves its node's stretch.
// Follows Claude, Navarro and Ordóñez, "The wavelet matrix" (2015), whose
// compressed variant gives the levels Huffman shape.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/interruption.hpp"
#include "runtime/parallel.hpp"
#include "runtime/result.hpp"
#include "storage/archive.hpp"
#include "succinct/bit_vector.hpp"
#include "succinct/huffman_shape.hpp"
#include "succinct/int_vector.hpp"
#include "succinct/leaf_range.hpp"
#include "succinct/leaf_symbols.hpp"
#include "succinct/symbol.hpp"

namespace textrove {

namespace detail {

// `if_one` when `bit` is 1, `if_zero` when it is 0, by arithmetic: the level
// passes choose between two cursors by bits no branch predictor could learn,
// and a compiler may turn a conditional expression into a branch.
inline std::uint64_t select_by_bit(std::uint64_t bit, std::uint64_t if_zero, std::uint64_t if_one) {
    return if_zero ^ ((if_zero ^ if_one) & (0 - bit));
}

}  // namespace detail

// The default of a build's `symbols_read` callback: nothing to free.
struct NothingToRelease {
    void operator()() const {}
};

template <std::unsigned_integral Element>
class HuffmanWaveletMatrix {
public:
    using Sym = Symbol<Element>;

    HuffmanWaveletMatrix() = default;
    // Builds the matrix over symbol_at(0), ..., symbol_at(len - 1), each called
    // once, in no particular order and from several threads at once (for
    // different positions). `frequencies` lists every Symbol of the sequence
    // once, with its number of occurrences (all > 0, summing to len).
    template <class SymbolAt>
    HuffmanWaveletMatrix(std::uint64_t len, std::span<const std::pair<Sym, std::uint64_t>> frequencies,
                         SymbolAt&& symbol_at);
    // The same, where symbol_at reads the caller's array `workspace` of len
    // entries and never an entry below the position it is asked for
    // (symbol_at(i) reads no workspace[j] with j < i). The build keeps its
    // working arrays in the workspace's storage, over the entries already
    // read, where two leaf numbers fit in an entry (32-bit entries and up to
    // 65,536 leaves); the workspace's contents are lost. A suffix array read
    // into the BWT's matrix is thus never held together with the build's
    // arrays. Calls symbols_read() once symbol_at has been called for the
    // last time, before the levels are built, so that the caller may free
    // what symbol_at reads from.
    template <class SymbolAt, std::unsigned_integral Entry, std::invocable SymbolsRead = NothingToRelease>
    HuffmanWaveletMatrix(std::uint64_t len, std::span<const std::pair<Sym, std::uint64_t>> frequencies,
                         SymbolAt&& symbol_at, std::span<Entry> workspace, SymbolsRead&& symbols_read = {});

    std::uint64_t len() const { return len_; }
    // The number of levels: the longest code's length.
    std::uint64_t depth() const { return levels_.size(); }
    // The code length of `symbol`, 0 when it does not occur.
    std::uint64_t code_length(Sym symbol) const {
        const auto leaf = leaf_symbols_.leaf_of(symbol);
        return leaf ? shape_.depth_of_leaf(*leaf) : 0;
    }

    // The leaf of `symbol`, none when it does not occur.
    std::optional<std::uint64_t> leaf_of(Sym symbol) const { return leaf_symbols_.leaf_of(symbol); }

    // rank(element, start) and rank(element, end) from one walk over the
    // levels. IndexError when start or end > len.
    Result<std::pair<std::uint64_t, std::uint64_t>> rank_pair(Sym element, std::uint64_t start,
                                                              std::uint64_t end) const {
        const auto leaf = leaf_symbols_.leaf_of(element);
        if (!leaf) {
            if (start > len_ || end > len_) return index_out_of_bounds;
            return std::pair<std::uint64_t, std::uint64_t>{0, 0};
        }
        return leaf_rank_pair(*leaf, start, end);
    }
    // rank_pair of the Symbol at `leaf` (< leaf_count()).
    Result<std::pair<std::uint64_t, std::uint64_t>> leaf_rank_pair(std::uint64_t leaf, std::uint64_t start,
                                                                   std::uint64_t end) const;
    // leaf_rank_pair of every query into `out` (as long), each with leaf <
    // leaf_count() and start <= end <= len. The queries go down the levels
    // in lockstep, and each level's blocks are prefetched for all of them
    // before any is read, so that their cache misses overlap.
    void leaf_rank_pairs(std::span<const LeafRange> queries,
                         std::span<std::pair<std::uint64_t, std::uint64_t>> out) const;
    // The number of positions p < index holding `element`; IndexError when index > len.
    Result<std::uint64_t> rank(Sym element, std::uint64_t index) const {
        TRY(const auto ranks, rank_pair(element, index, index));
        return ranks.first;
    }
    // The element at `index` together with its rank there; IndexError when
    // index >= len.
    Result<std::pair<Sym, std::uint64_t>> access_with_rank(std::uint64_t index) const {
        if (index >= len_) return index_out_of_bounds;
        std::pair<std::uint64_t, std::uint64_t> leaf_and_rank;
        access_leaves_with_rank({&index, 1}, {&leaf_and_rank, 1});
        return std::pair{leaf_symbol(leaf_and_rank.first), leaf_and_rank.second};
    }
    // The leaf of the element at every index (each < len, unchecked) with
    // the element's rank there, into `out`, walking the levels in lockstep
    // so that the memory accesses of the different indexes overlap instead
    // of waiting on each other.
    void access_leaves_with_rank(std::span<const std::uint64_t> indexes,
                                 std::span<std::pair<std::uint64_t, std::uint64_t>> out) const;
    // The whole sequence, position 0 first.
    std::vector<Sym> values() const;

    // The leaves: every distinct Symbol has one (a one-Symbol sequence has an
    // unused second one), numbered 0 .. leaf_count() - 1.
    std::uint64_t leaf_count() const { return leaf_symbols_.size(); }
    Sym leaf_symbol(std::uint64_t leaf) const { return leaf_symbols_.symbol(leaf); }
    // The number of elements of the sequence at `leaf` (0 for the unused one).
    std::uint64_t leaf_occurrences(std::uint64_t leaf) const {
        const std::uint64_t length = shape_.depth_of_leaf(leaf);
        const bool last_of_depth = leaf + 1 == shape_.first_leaf(length + 1);
        return (last_of_depth ? levels_[length - 1].len() : run_starts_[leaf + 1]) - run_starts_[leaf];
    }
    // Whether the leaves are numbered in Symbol order. Huge alphabets that
    // gain little from Huffman's code lengths get balanced ones, given by
    // Symbol order, so that their per-Symbol tables drop out (see
    // HuffmanShape::code_lengths).
    bool leaves_in_symbol_order() const { return leaf_symbols_.in_symbol_order(); }
    // The number of elements of the sequence whose Symbols are smaller than
    // that of `leaf`; for leaves in Symbol order. The elements at each depth's
    // leaves lie in leaf order in the matrix's last arrangement, after those
    // whose codes go on, so that is the leaf's run start plus a constant of
    // its depth. Out of line: the index's LF steps branch to it, and its
    // search of the depths would crowd their loops.
    [[gnu::noinline]] std::uint64_t occurrences_before(std::uint64_t leaf) const {
        return run_starts_[leaf] + symbol_order_offsets_[shape_.depth_of_leaf(leaf)];
    }
    // Calls visit(ids) with the leaf of every element, position 0 first, as a
    // std::vector of the narrowest unsigned type that holds every leaf, and
    // returns what it returns. Decoded bottom-up, one sequential pass per
    // level: level k's bits say, in order, whether each element of S_k comes
    // from the zeros or the ones of S_(k+1) (followed by the runs of the codes
    // that end there), so no rank is needed. Time O(Σ_x n_x·|code(x)|), with
    // two arrays of len entries.
    template <class Visit>
    decltype(auto) with_leaf_ids(Visit&& visit) const {
        return with_id_type([&]<class Id>(std::type_identity<Id>) { return visit(leaf_ids<Id>()); });
    }

    std::uint64_t size_in_bytes() const;

    void save(ArchiveWriter& archive) const;
    // ValueError when the saved tree, Symbols and levels do not fit together.
    static Result<HuffmanWaveletMatrix> load(ArchiveReader& archive);

private:
    // A code with a 1 above its bits, which marks where it ends (see
    // `marked_codes_`), and its length.
    static std::uint64_t marked(std::uint64_t code, std::uint64_t length) { return code | std::uint64_t{1} << length; }
    static std::uint64_t code_length_of(std::uint64_t marked_code) {
        return static_cast<std::uint64_t>(std::bit_width(marked_code)) - 1;
    }

    // One level of a rank pair: start and end, positions on level k of the
    // Symbol with `code`, become its positions on level k + 1.
    void step_down(std::uint64_t k, std::uint64_t code, std::uint64_t& start, std::uint64_t& end) const;

    // Also returns the marked codes unpacked, for the build's passes.
    std::vector<std::uint64_t> assign_codes(std::span<const std::pair<Sym, std::uint64_t>> frequencies);
    // The marked code of `leaf`: from the table, or found from the tree
    // where there is none.
    std::uint64_t marked_code(std::uint64_t leaf) const {
        if (marked_codes_.size() != 0) return marked_codes_[leaf];
        const std::uint64_t length = shape_.depth_of_leaf(leaf);
        return marked(shape_.code_of_leaf(leaf, length), length);
    }
    // Sets the leaves' Symbols and, below `LeafSymbols::symbol_order_min_leaves`
    // leaves, the table of their marked codes, found from the tree (shaped
    // first); false when two leaves hold the same Symbol.
    bool set_leaves(const std::vector<std::uint64_t>& keys_by_leaf);
    bool derive_runs();
    // Calls visit(std::type_identity<Id>{}) with the narrowest unsigned type
    // Id that holds every leaf number.
    template <class Visit>
    decltype(auto) with_id_type(Visit&& visit) const {
        if (leaf_count() <= 0x100) return visit(std::type_identity<std::uint8_t>{});
        if (leaf_count() <= 0x10000) return visit(std::type_identity<std::uint16_t>{});
        return visit(std::type_identity<std::uint32_t>{});
    }
    // The leaf of every key up to the largest, `no_leaf_here` for the keys
    // that have none, where that table takes at most 256 KiB or 1/16 byte per
    // element (every 8- and 16-bit alphabet): the build's gather then reads
    // one array entry per element instead of calling into the SymbolMap.
    // Empty otherwise.
    static constexpr std::uint32_t no_leaf_here = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> leaves_by_key() const;
    template <class Id, class SymbolAt>
    void gather_leaf_ids(SymbolAt& symbol_at, std::span<const std::uint32_t> leaves_by_key, std::uint64_t begin,
                         std::uint64_t end, unsigned char* ids) const;
    template <class Id>
    void build_levels(Id* arrangement, Id* next, const std::vector<std::uint64_t>& marked_codes);
    // Gathers the elements into arrays of its own and builds the levels.
    template <class Id, class SymbolAt, class SymbolsRead>
    void build_in_own_arrays(SymbolAt& symbol_at, const std::vector<std::uint64_t>& marked_codes,
                             SymbolsRead& symbols_read) {
        std::vector<Id> arrangement(len_);
        gather_leaf_ids<Id>(symbol_at, leaves_by_key(), 0, len_, reinterpret_cast<unsigned char*>(arrangement.data()));
        symbols_read();
        std::vector<Id> next(len_);
        build_levels(arrangement.data(), next.data(), marked_codes);
    }
    // Builds the levels in the workspace where it has room for the
    // arrangements, else in arrays of its own.
    template <class SymbolAt, std::unsigned_integral Entry, class SymbolsRead>
    void build_in_workspace(SymbolAt& symbol_at, const std::vector<std::uint64_t>& marked_codes,
                            std::span<Entry> workspace, SymbolsRead& symbols_read);
    // The run starts and zero counts, once the levels are built and the
    // build's arrays freed.
    void finish_runs() {
        if (!derive_runs()) throw InvariantViolation("wavelet levels that do not fit their tree");
    }
    template <class Id>
    std::vector<Id> leaf_ids() const;

    std::vector<BitVector> levels_;
    std::vector<std::uint64_t> zero_counts_;
    HuffmanShape shape_;
    // Per leaf, packed: its code's bits (bit k is the bit at level k) under a
    // 1 at bit `length` that marks where the code ends, kept for alphabets
    // below `LeafSymbols::symbol_order_min_leaves` (a huge alphabet's walk
    // finds its code from the tree in about as many steps as it has levels,
    // which miss the cache); where its Symbol's run begins in S_length.
    IntVector marked_codes_;
    IntVector run_starts_;
    LeafSymbols<Element> leaf_symbols_;
    // For leaves in Symbol order, per depth: occurrences_before(leaf) minus
    // the run start of a leaf of that depth.
    std::vector<std::uint64_t> symbol_order_offsets_;
    std::uint64_t len_ = 0;
};

// Shapes the tree from the code lengths, and gives the leaves of each depth
// to the Symbols of that code length in the order of `frequencies`.
template <std::unsigned_integral Element>
std::vector<std::uint64_t> HuffmanWaveletMatrix<Element>::assign_codes(
    std::span<const std::pair<Sym, std::uint64_t>> frequencies) {
    const std::vector<std::uint8_t> lengths = HuffmanShape::code_lengths(frequencies);
    const std::uint64_t deepest = *std::max_element(lengths.begin(), lengths.end());
    if (deepest > HuffmanShape::longest_code) throw std::length_error("Huffman code longer than 63 bits");
    std::vector<std::uint64_t> leaves_at(deepest + 1, 0);
    for (const std::uint8_t length : lengths) ++leaves_at[length];
    // A single Symbol has a one-bit code and an unused sibling leaf.
    if (frequencies.size() == 1) leaves_at[1] = 2;
    auto shape = HuffmanShape::of_leaf_counts(leaves_at);
    if (!shape) throw InvariantViolation("code lengths of no full tree");
    shape_ = std::move(*shape);

    std::vector<std::uint64_t> keys_by_leaf(shape_.leaf_count());
    std::vector<std::uint64_t> filled(deepest + 1, 0);
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const std::uint64_t length = lengths[i];
        keys_by_leaf[shape_.first_leaf(length) + filled[length]++] = frequencies[i].first.key();
    }
    if (frequencies.size() == 1) keys_by_leaf[1] = frequencies[0].first.key();
    if (!set_leaves(keys_by_leaf)) throw InvariantViolation("a Symbol with two leaves");
    std::vector<std::uint64_t> marked_codes(leaf_count());
    for (std::uint64_t leaf = 0; leaf < marked_codes.size(); ++leaf) marked_codes[leaf] = marked_code(leaf);
    return marked_codes;
}

template <std::unsigned_integral Element>
bool HuffmanWaveletMatrix<Element>::set_leaves(const std::vector<std::uint64_t>& keys_by_leaf) {
    auto symbols = LeafSymbols<Element>::of_keys(keys_by_leaf);
    if (!symbols) return false;
    leaf_symbols_ = std::move(*symbols);
    marked_codes_ = IntVector();
    if (leaf_count() < LeafSymbols<Element>::symbol_order_min_leaves) {
        // The deepest code's marker is its top bit.
        const auto width = static_cast<unsigned>(shape_.depth() + 1);
        marked_codes_ = IntVector(leaf_count(), width, [&](std::uint64_t leaf) {
            const std::uint64_t length = shape_.depth_of_leaf(leaf);
            return marked(shape_.code_of_leaf(leaf, length), length);
        });
    }
    return true;
}

template <std::unsigned_integral Element>
template <class SymbolAt>
HuffmanWaveletMatrix<Element>::HuffmanWaveletMatrix(std::uint64_t len,
                                                    std::span<const std::pair<Sym, std::uint64_t>> frequencies,
                                                    SymbolAt&& symbol_at)
    : len_(len) {
    if (len_ == 0) return;
    {
        const std::vector<std::uint64_t> marked_codes = assign_codes(frequencies);
        // The elements go through the levels as leaf numbers, in the narrowest
        // type that holds them: one byte per element for most 8-bit texts.
        with_id_type([&]<class Id>(std::type_identity<Id>) {
            NothingToRelease nothing;
            build_in_own_arrays<Id>(symbol_at, marked_codes, nothing);
        });
    }
    finish_runs();
}

template <std::unsigned_integral Element>
template <class SymbolAt, std::unsigned_integral Entry, std::invocable SymbolsRead>
HuffmanWaveletMatrix<Element>::HuffmanWaveletMatrix(std::uint64_t len,
                                                    std::span<const std::pair<Sym, std::uint64_t>> frequencies,
                                                    SymbolAt&& symbol_at, std::span<Entry> workspace,
                                                    SymbolsRead&& symbols_read)
    : len_(len) {
    if (workspace.size() != len_) throw InvariantViolation("a workspace of another length than the sequence");
    if (len_ == 0) {
        symbols_read();
        return;
    }
    {
        const std::vector<std::uint64_t> marked_codes = assign_codes(frequencies);
        build_in_workspace(symbol_at, marked_codes, workspace, symbols_read);
    }
    finish_runs();
}

template <std::unsigned_integral Element>
template <class SymbolAt, std::unsigned_integral Entry, class SymbolsRead>
void HuffmanWaveletMatrix<Element>::build_in_workspace(SymbolAt& symbol_at,
                                                       const std::vector<std::uint64_t>& marked_codes,
                                                       std::span<Entry> workspace, SymbolsRead& symbols_read) {
    with_id_type([&]<class Id>(std::type_identity<Id>) {
        if constexpr (2 * sizeof(Id) > sizeof(Entry)) {
            build_in_own_arrays<Id>(symbol_at, marked_codes, symbols_read);
        } else {
            // The arrangement takes the first len·sizeof(Id) bytes, the next
            // one the len·sizeof(Id) after them. The leaf numbers of the
            // elements [s, 2s) land in the bytes of entries below s, which
            // the blocks before have read; so each block runs in parts on
            // several threads, and no part overwrites what another reads.
            unsigned char* const storage = reinterpret_cast<unsigned char*>(workspace.data());
            const std::vector<std::uint32_t> by_key = leaves_by_key();
            gather_leaf_ids<Id>(symbol_at, by_key, 0, 1, storage);
            for (std::uint64_t s = 1; s < len_; s *= 2) {
                gather_leaf_ids<Id>(symbol_at, by_key, s, std::min(2 * s, len_), storage);
            }
            symbols_read();
            build_levels(reinterpret_cast<Id*>(storage), reinterpret_cast<Id*>(storage + len_ * sizeof(Id)),
                         marked_codes);
        }
    });
}

template <std::unsigned_integral Element>
std::vector<std::uint32_t> HuffmanWaveletMatrix<Element>::leaves_by_key() const {
    const std::uint64_t key_range = leaf_symbols_.largest_key() + 1;
    if (key_range > std::max(symbol_keys<std::uint16_t>, len_ / 64)) return {};
    std::vector<std::uint32_t> by_key(key_range, no_leaf_here);
    // Downwards, so that a lone Symbol gets leaf 0, not its unused sibling.
    for (std::uint64_t leaf = leaf_count(); leaf-- > 0;) {
        by_key[leaf_symbol(leaf).key()] = static_cast<std::uint32_t>(leaf);
    }
    return by_key;
}

// Stores the leaf of symbol_at(i) for every i of [begin, end) at ids +
// i·sizeof(Id), in parts on several threads. The stores go byte-wise (by
// memcpy) because in a workspace those bytes belonged to the caller's
// entries, of another type, which the same pass reads.
template <std::unsigned_integral Element>
template <class Id, class SymbolAt>
void HuffmanWaveletMatrix<Element>::gather_leaf_ids(SymbolAt& symbol_at, std::span<const std::uint32_t> leaves_by_key,
                                                    std::uint64_t begin, std::uint64_t end, unsigned char* ids) const {
    const auto leaf_of = [&](Sym symbol) -> std::uint64_t {
        if (leaves_by_key.empty()) return leaf_symbols_.leaf_of(symbol).value_or(no_leaf_here);
        const std::uint64_t key = symbol.key();
        return key < leaves_by_key.size() ? leaves_by_key[key] : no_leaf_here;
    };
    const std::uint64_t count = end - begin;
    const std::size_t parts = parts_for(count);
    run_parts(parts, [&](std::size_t part) {
        const std::uint64_t stop = begin + part_start(part + 1, parts, count);
        for (std::uint64_t i = begin + part_start(part, parts, count); i < stop; ++i) {
            poll_interruption_at(i);
            const std::uint64_t leaf = leaf_of(symbol_at(i));
            if (leaf == no_leaf_here) throw InvariantViolation("a Symbol missing from the frequencies");
            const Id id = static_cast<Id>(leaf);
            std::memcpy(ids + i * sizeof(Id), &id, sizeof(Id));
        }
    });
}

// Writes the levels from S_0, the len leaf numbers at `arrangement`, with
// `next`, room for len more, for the partitions; both are overwritten.
template <std::unsigned_integral Element>
template <class Id>
void HuffmanWaveletMatrix<Element>::build_levels(Id* arrangement, Id* next,
                                                 const std::vector<std::uint64_t>& marked_codes) {
    std::vector<std::uint64_t> words;
    std::uint64_t m = len_;
    const std::uint64_t deepest = shape_.depth();
    levels_.reserve(deepest);
    for (std::uint64_t k = 0; k < deepest; ++k) {
        // Two passes per level, each split into parts of whole words: the
        // first writes the level's bits and counts the ones and the codes
        // that end here in each part; the second places every element of the
        // stable partition by those bits (zeros first), each part starting
        // from the cursors the counts before it give. The codes that end here
        // land after all the others (see the class comment), so they are
        // written past the m - endings elements that go on, and cut off.
        const std::size_t parts = parts_for(m);
        words.resize((m + 63) / 64);
        std::vector<std::uint64_t> ones_in_part(parts, 0);
        std::vector<std::uint64_t> endings_in_part(parts, 0);
        // The passes keep their cursors, pointers and level in locals: a store
        // through a byte pointer may alias anything, so the compiler would
        // otherwise reload every captured variable after each element.
        run_parts(parts, [&](std::size_t part) {
            const std::uint64_t begin = part_start(part, parts, m, 64);
            const std::uint64_t end = part_start(part + 1, parts, m, 64);
            const Id* const in = arrangement;
            const std::uint64_t* const codes = marked_codes.data();
            std::uint64_t* const out = words.data();
            const std::uint64_t level = k;
            std::uint64_t ones = 0;
            std::uint64_t endings = 0;
            for (std::uint64_t start = begin; start < end; start += 64) {
                poll_interruption_at(start);
                const std::uint64_t width = std::min<std::uint64_t>(64, end - start);
                std::uint64_t word = 0;
                for (std::uint64_t j = 0; j < width; ++j) {
                    const std::uint64_t code = codes[in[start + j]];
                    word |= ((code >> level) & 1) << j;
                    endings += code >> (level + 1) == 1;
                }
                out[start / 64] = word;
                ones += static_cast<std::uint64_t>(std::popcount(word));
            }
            ones_in_part[part] = ones;
            endings_in_part[part] = endings;
        });
        std::uint64_t ones = 0;
        std::uint64_t endings = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            ones += ones_in_part[part];
            endings += endings_in_part[part];
        }
        const std::uint64_t zeros = m - ones;
        run_parts(parts, [&](std::size_t part) {
            const std::uint64_t begin = part_start(part, parts, m, 64);
            const std::uint64_t end = part_start(part + 1, parts, m, 64);
            const Id* const in = arrangement;
            const std::uint64_t* const bits_of = words.data();
            Id* const out = next;
            std::uint64_t ones_before = 0;
            for (std::size_t before = 0; before < part; ++before) ones_before += ones_in_part[before];
            std::uint64_t zero_at = begin - ones_before;
            std::uint64_t one_at = zeros + ones_before;
            for (std::uint64_t start = begin; start < end; start += 64) {
                poll_interruption_at(start);
                std::uint64_t bits = bits_of[start / 64];
                const std::uint64_t stop = std::min<std::uint64_t>(start + 64, end);
                for (std::uint64_t i = start; i < stop; ++i, bits >>= 1) {
                    const std::uint64_t bit = bits & 1;
                    out[detail::select_by_bit(bit, zero_at, one_at)] = in[i];
                    one_at += bit;
                    zero_at += bit ^ 1;
                }
            }
        });
        levels_.emplace_back(
            BitVector::FromWords{}, m, [&](std::uint64_t start, std::uint64_t) { return words[start / 64]; },
            BitVector::SelectSamples::dropped);
        std::swap(arrangement, next);
        m -= endings;
    }
}

template <std::unsigned_integral Element>
void HuffmanWaveletMatrix<Element>::step_down(std::uint64_t k, std::uint64_t code, std::uint64_t& start,
                                              std::uint64_t& end) const {
    const BitVector& level = levels_[k];
    const std::uint64_t start_ones = level.rank1(start);
    const std::uint64_t end_ones = level.rank1(end);
    if ((code >> k) & 1) {
        start = zero_counts_[k] + start_ones;
        end = zero_counts_[k] + end_ones;
    } else {
        start -= start_ones;
        end -= end_ones;
    }
}

template <std::unsigned_integral Element>
Result<std::pair<std::uint64_t, std::uint64_t>> HuffmanWaveletMatrix<Element>::leaf_rank_pair(std::uint64_t leaf_index,
                                                                                              std::uint64_t start,
                                                                                              std::uint64_t end) const {
    if (start > len_ || end > len_) return index_out_of_bounds;
    const std::uint64_t code = marked_code(leaf_index);
    const std::uint64_t length = code_length_of(code);
    for (std::uint64_t k = 0; k < length; ++k) step_down(k, code, start, end);
    const std::uint64_t run_start = run_starts_[leaf_index];
    return std::pair{start - run_start, end - run_start};
}

template <std::unsigned_integral Element>
void HuffmanWaveletMatrix<Element>::leaf_rank_pairs(std::span<const LeafRange> queries,
                                                    std::span<std::pair<std::uint64_t, std::uint64_t>> out) const {
    constexpr std::size_t chunk = 32;
    std::uint64_t code[chunk];
    std::uint64_t length[chunk];
    std::uint64_t start[chunk];
    std::uint64_t end[chunk];
    for (std::size_t first = 0; first < queries.size(); first += chunk) {
        const std::size_t count = std::min(chunk, queries.size() - first);
        std::uint64_t deepest = 0;
        for (std::size_t j = 0; j < count; ++j) {
            const LeafRange& query = queries[first + j];
            code[j] = marked_code(query.leaf);
            length[j] = code_length_of(code[j]);
            start[j] = query.start;
            end[j] = query.end;
            deepest = std::max(deepest, length[j]);
        }
        for (std::uint64_t k = 0; k < deepest; ++k) {
            for (std::size_t j = 0; j < count; ++j) {
                if (k >= length[j]) continue;
                levels_[k].prefetch(start[j]);
                levels_[k].prefetch(end[j]);
            }
            for (std::size_t j = 0; j < count; ++j) {
                if (k < length[j]) step_down(k, code[j], start[j], end[j]);
            }
        }
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint64_t run_start = run_starts_[queries[first + j].leaf];
            out[first + j] = {start[j] - run_start, end[j] - run_start};
        }
    }
}

template <std::unsigned_integral Element>
void HuffmanWaveletMatrix<Element>::access_leaves_with_rank(
    std::span<const std::uint64_t> indexes, std::span<std::pair<std::uint64_t, std::uint64_t>> out) const {
    // Per index: its position in the current level and its node there; a
    // walk leaves the lockstep when it reaches a leaf.
    constexpr std::size_t chunk = 32;
    std::uint64_t position[chunk];
    std::uint64_t node[chunk];
    std::size_t slot[chunk];
    for (std::size_t first = 0; first < indexes.size(); first += chunk) {
        std::size_t active = std::min(chunk, indexes.size() - first);
        for (std::size_t j = 0; j < active; ++j) {
            position[j] = indexes[first + j];
            node[j] = 0;
            slot[j] = first + j;
        }
        for (std::uint64_t k = 0; active > 0; ++k) {
            const BitVector& level = levels_[k];
            const std::uint64_t internal_here = shape_.internal_nodes(k);
            const std::uint64_t internal_below = shape_.internal_nodes(k + 1);
            for (std::size_t j = active; j-- > 0;) {
                const std::uint64_t p = position[j];
                const bool bit = level.get(p);
                const std::uint64_t ones = level.rank1(p);
                position[j] = bit ? zero_counts_[k] + ones : p - ones;
                const std::uint64_t child = bit ? internal_here + node[j] : node[j];
                if (child < internal_below) {
                    node[j] = child;
                    continue;
                }
                const std::uint64_t leaf = shape_.first_leaf(k + 1) + child - internal_below;
                out[slot[j]] = {leaf, position[j] - run_starts_[leaf]};
                --active;
                position[j] = position[active];
                node[j] = node[active];
                slot[j] = slot[active];
            }
        }
    }
}

template <std::unsigned_integral Element>
template <class Id>
std::vector<Id> HuffmanWaveletMatrix<Element>::leaf_ids() const {
    if (len_ == 0) return {};
    // `below` holds S_d (the elements whose codes go on past depth d), then
    // the runs of the leaves of depth d in leaf order: the whole of the
    // stable partition of S_(d-1), from which S_(d-1) is read back.
    std::vector<Id> below;
    std::vector<Id> above;
    below.reserve(len_);
    above.reserve(len_);
    for (std::uint64_t d = levels_.size(); d > 0; --d) {
        const BitVector& level = levels_[d - 1];
        const std::uint64_t first_leaf = shape_.first_leaf(d);
        const std::uint64_t end_leaf = shape_.first_leaf(d + 1);
        for (std::uint64_t leaf = first_leaf; leaf < end_leaf; ++leaf) {
            below.insert(below.end(), leaf_occurrences(leaf), static_cast<Id>(leaf));
        }
        if (below.size() != level.len()) throw InvariantViolation("leaf runs do not fill a level");
        above.resize(level.len());
        // A word of bits at a time, choosing the cursor without a branch: the
        // bits of a level follow no pattern a branch predictor could learn.
        // Each part of the level starts from the cursors its first position
        // gives, so the parts run side by side.
        const std::size_t parts = parts_for(above.size());
        run_parts(parts, [&](std::size_t part) {
            const std::uint64_t begin = part_start(part, parts, above.size(), 64);
            const std::uint64_t end = part_start(part + 1, parts, above.size(), 64);
            const Id* const from = below.data();
            Id* const to = above.data();
            std::uint64_t ones = zero_counts_[d - 1] + level.rank1(begin);
            std::uint64_t zeros = begin - level.rank1(begin);
            for (std::uint64_t start = begin; start < end; start += 64) {
                poll_interruption_at(start);
                std::uint64_t bits = level.word(start / 64);
                const std::uint64_t stop = std::min<std::uint64_t>(start + 64, end);
                for (std::uint64_t i = start; i < stop; ++i, bits >>= 1) {
                    const std::uint64_t bit = bits & 1;
                    to[i] = from[detail::select_by_bit(bit, zeros, ones)];
                    ones += bit;
                    zeros += bit ^ 1;
                }
            }
        });
        below.swap(above);
    }
    return below;
}

template <std::unsigned_integral Element>
std::vector<Symbol<Element>> HuffmanWaveletMatrix<Element>::values() const {
    return with_leaf_ids([&](const auto& ids) {
        std::vector<Sym> out(ids.size());
        for (std::uint64_t i = 0; i < ids.size(); ++i) out[i] = leaf_symbol(ids[i]);
        return out;
    });
}

template <std::unsigned_integral Element>
std::uint64_t HuffmanWaveletMatrix<Element>::size_in_bytes() const {
    std::uint64_t bytes = leaf_symbols_.size_in_bytes() + marked_codes_.size_in_bytes() + run_starts_.size_in_bytes() +
                          shape_.size_in_bytes();
    for (const BitVector& level : levels_) bytes += level.size_in_bytes();
    return bytes + (zero_counts_.size() + symbol_order_offsets_.size()) * sizeof(std::uint64_t);
}

template <std::unsigned_integral Element>
void HuffmanWaveletMatrix<Element>::save(ArchiveWriter& archive) const {
    archive.add_fields({len_, levels_.size(), leaf_count()});
    std::vector<std::uint64_t> leaves_at;
    for (std::uint64_t d = 1; d <= levels_.size(); ++d) leaves_at.push_back(shape_.leaves_at(d));
    archive.add_owned(SectionTag::leaf_counts, std::move(leaves_at));
    std::vector<std::uint64_t> keys;
    keys.reserve(leaf_count());
    for (std::uint64_t leaf = 0; leaf < leaf_count(); ++leaf) keys.push_back(leaf_symbol(leaf).key());
    archive.add_owned(SectionTag::symbol_keys, std::move(keys));
    for (const BitVector& level : levels_) level.save(archive);
}

template <std::unsigned_integral Element>
auto HuffmanWaveletMatrix<Element>::load(ArchiveReader& archive) -> Result<HuffmanWaveletMatrix> {
    TRY(const SharedArray<std::uint64_t> fields, archive.next_fields(3));
    TRY(const SharedArray<std::uint64_t> saved_leaves_at, archive.next<std::uint64_t>(SectionTag::leaf_counts));
    TRY(const SharedArray<std::uint64_t> keys, archive.next<std::uint64_t>(SectionTag::symbol_keys));
    HuffmanWaveletMatrix matrix;
    matrix.len_ = fields[0];
    const std::uint64_t depth = fields[1];
    if (depth > HuffmanShape::longest_code || saved_leaves_at.size() != depth || keys.size() != fields[2]) {
        return damaged("index file damaged: the Huffman tree's counts do not match");
    }
    for (std::uint64_t k = 0; k < depth; ++k) {
        TRY(BitVector level, BitVector::load(archive));
        matrix.levels_.push_back(std::move(level));
    }
    if (matrix.len_ == 0) {
        if (depth != 0 || !keys.empty()) return damaged("index file damaged: an empty sequence with a Huffman tree");
        return matrix;
    }

    std::vector<std::uint64_t> leaves_at{0};
    leaves_at.insert(leaves_at.end(), saved_leaves_at.begin(), saved_leaves_at.end());
    auto shape = HuffmanShape::of_leaf_counts(leaves_at);
    if (!shape || shape->leaf_count() != keys.size()) {
        return damaged("index file damaged: the Huffman code lengths form no tree");
    }
    matrix.shape_ = std::move(*shape);
    constexpr std::uint64_t largest_key = Sym::element(std::numeric_limits<Element>::max()).key();
    if (std::any_of(keys.begin(), keys.end(), [&](std::uint64_t key) { return key > largest_key; })) {
        return damaged("index file damaged: a symbol outside the text's width");
    }
    if (!matrix.set_leaves(std::vector<std::uint64_t>(keys.begin(), keys.end()))) {
        return damaged("index file damaged: two Huffman leaves hold the same symbol");
    }
    if (!matrix.derive_runs()) return damaged("index file damaged: the wavelet levels do not match the Huffman tree");
    // Every leaf holds a distinct Symbol that occurs, but for the unused
    // sibling of a lone Symbol.
    const bool lone_symbol = keys.size() == 2 && keys[0] == keys[1];
    for (std::uint64_t leaf = 0; leaf < keys.size(); ++leaf) {
        const bool unused = lone_symbol && leaf == 1;
        if ((matrix.leaf_occurrences(leaf) == 0) != unused) {
            return damaged(unused ? "index file damaged: two Huffman leaves hold the same symbol"
                                  : "index file damaged: a Huffman leaf is empty");
        }
    }
    return matrix;
}

// Walks the levels from the top: the root's stretch is the whole of level 0,
// and the zeros and ones inside an internal node's stretch of level d are the
// sizes of its two children at depth d + 1, whose stretches follow each
// other in node order. Sets the run starts and zero counts; false where a
// level's length differs from its internal nodes' total.
template <std::unsigned_integral Element>
bool HuffmanWaveletMatrix<Element>::derive_runs() {
    zero_counts_.clear();
    bool levels_fit = true;
    // Packed as they are found: a million leaves would take 8 MB unpacked.
    run_starts_ = IntVector(IntVector::Scattered{}, leaf_count(), IntVector::width_for(len_), [&](auto put_run_start) {
        std::vector<std::uint64_t> sizes{len_};
        for (std::uint64_t d = 0; d < levels_.size(); ++d) {
            const BitVector& level = levels_[d];
            const std::uint64_t internal = shape_.internal_nodes(d);
            std::uint64_t total = 0;
            for (std::uint64_t j = 0; j < internal; ++j) total += sizes[j];
            if (total != level.len()) {
                levels_fit = false;
                return;
            }
            std::vector<std::uint64_t> below(2 * internal);
            std::uint64_t end = 0;
            std::uint64_t ones_before = 0;
            for (std::uint64_t j = 0; j < internal; ++j) {
                end += sizes[j];
                const std::uint64_t ones_to_end = level.rank1(end);
                below[internal + j] = ones_to_end - ones_before;
                below[j] = sizes[j] - below[internal + j];
                ones_before = ones_to_end;
            }
            zero_counts_.push_back(level.len() - level.count_ones());
            const std::uint64_t internal_below = shape_.internal_nodes(d + 1);
            std::uint64_t position = 0;
            for (std::uint64_t node = 0; node < below.size(); ++node) {
                if (node >= internal_below) put_run_start(shape_.first_leaf(d + 1) + node - internal_below, position);
                position += below[node];
            }
            sizes = std::move(below);
        }
    });
    symbol_order_offsets_.clear();
    if (levels_fit && leaves_in_symbol_order()) {
        // The elements whose codes are shorter than d, then those of the
        // leaves of depth d before `leaf`.
        symbol_order_offsets_.assign(levels_.size() + 1, 0);
        for (std::uint64_t d = 1; d <= levels_.size(); ++d) {
            if (shape_.leaves_at(d) == 0) continue;
            symbol_order_offsets_[d] = len_ - levels_[d - 1].len() - run_starts_[shape_.first_leaf(d)];
        }
    }
    return levels_fit;
}

}  // namespace textrove
