// suffix_array: the suffix array of a Symbol sequence.
//
// Returns the starting positions of all n suffixes of the input in
// lexicographic order. Symbols compare by bucket key (the sentinel first,
// then Elements by value); sentinels may occur anywhere and are ordinary,
// equal characters here. A suffix that is a proper prefix of another is the
// smaller one: an implicit end marker below every Symbol follows the input.
// `max` is the largest Symbol of the input (a larger one is harmless); it
// sizes the bucket tables of the induced-sorting method.
//
// The method depends on n, with thresholds 3, 10 and 40:
//   n <= 2         answered directly;
//   3 <= n <= 9    insertion sort comparing suffixes Symbol by Symbol;
//   10 <= n <= 39  prefix doubling: ranks of 2k-prefixes from ranks of
//                  k-prefixes, with a general (stable) sort per round;
//   n >= 40        SA-IS (`detail::suffix_array_induced_sorting`): induced
//                  sorting of the LMS substrings, recursion on their names,
//                  and a second induced sort seeded with the sorted LMS
//                  suffixes (Nong, Zhang and Chan, "Linear suffix array
//                  construction by almost pure induced-sorting", 2009).
// Small inputs skip SA-IS because its bucket tables and recursion cost more
// than the whole sort at those sizes; the small methods are also the base
// case of the recursion, which otherwise recurses whenever there is an LMS
// position.
//
// Time: O(n + σ) for SA-IS, where σ, the bucket-table size, is max's key + 1
// (max's Element value + 2; 2 when max is the sentinel); each recursion
// level at most halves n. The small
// methods are superlinear (insertion sort O(n³) Symbol comparisons, prefix
// doubling O(n log² n)) but only run below 10 and 40 Symbols.
// Space: besides the n-entry output, per level: one type byte per position,
// n + 1 words of LMS ordinals, at most n/2 words each of LMS positions,
// reduced names and reduced suffix array, and three tables of σ words.
// All positions, names and suffix-array entries are 64-bit.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "symbol.hpp"

namespace textrove {

// Inputs shorter than this are answered directly.
inline constexpr std::size_t suffix_array_comparison_sort_min = 3;
// Inputs from this length on use prefix doubling.
inline constexpr std::size_t suffix_array_prefix_doubling_min = 10;
// Inputs from this length on use SA-IS.
inline constexpr std::size_t suffix_array_induced_sorting_min = 40;

template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array(std::span<const Symbol<Element>> symbols, Symbol<Element> max);

namespace detail {

// True when the suffix at `a` is smaller than the suffix at `b`: the first
// differing Symbol decides, and a suffix that runs out first is smaller.
template <std::unsigned_integral Element>
bool suffix_less(std::span<const Symbol<Element>> symbols, std::uint64_t a, std::uint64_t b) {
    return std::lexicographical_compare(symbols.begin() + a, symbols.end(), symbols.begin() + b,
                                        symbols.end());
}

// The method for 3 <= n <= 9: insertion sort of [0, n) by suffix_less.
template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array_comparison_sort(std::span<const Symbol<Element>> symbols) {
    std::vector<std::uint64_t> sa(symbols.size());
    std::iota(sa.begin(), sa.end(), std::uint64_t{0});
    for (std::size_t i = 1; i < sa.size(); ++i) {
        const std::uint64_t position = sa[i];
        std::size_t slot = i;
        for (; slot > 0 && suffix_less(symbols, position, sa[slot - 1]); --slot) {
            sa[slot] = sa[slot - 1];
        }
        sa[slot] = position;
    }
    return sa;
}

// The method for 10 <= n <= 39: prefix doubling. After the round with step
// k, `rank` orders the prefixes of length 2k; rounds run until 2k >= n,
// when every suffix is told apart (there is no early exit).
template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array_prefix_doubling(std::span<const Symbol<Element>> symbols) {
    const std::size_t n = symbols.size();
    std::vector<std::uint64_t> order(n);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    if (n == 0) return order;
    std::vector<std::uint64_t> rank(n);
    std::vector<std::uint64_t> new_rank(n);
    for (std::size_t i = 0; i < n; ++i) rank[i] = symbols[i].key();
    for (std::size_t k = 1;; k *= 2) {
        // The rank k positions ahead, shifted by one so that 0 is the missing
        // value past the end, below every rank.
        const auto second = [&](std::uint64_t i) -> std::uint64_t {
            return i + k < n ? rank[i + k] + 1 : 0;
        };
        const auto key_less = [&](std::uint64_t a, std::uint64_t b) {
            if (rank[a] != rank[b]) return rank[a] < rank[b];
            return second(a) < second(b);
        };
        std::stable_sort(order.begin(), order.end(), key_less);
        new_rank[order[0]] = 0;
        for (std::size_t r = 1; r < n; ++r) {
            // Sorted, so "not less than the previous key" means "equal".
            const bool differs = key_less(order[r - 1], order[r]);
            new_rank[order[r]] = new_rank[order[r - 1]] + (differs ? 1 : 0);
        }
        rank.swap(new_rank);
        if (2 * k >= n) return order;
    }
}

// One induced sort over the suffix array under construction `sa` (n slots,
// position + 1 in a filled slot, 0 in an empty one): clears it, puts the
// `seeds` (LMS positions) at the front of the S-regions of their buckets in
// the given order, then induces the L-type suffixes in a forward scan and
// rewrites every S-region in a backward scan.
template <std::unsigned_integral Element>
void induce(std::span<std::uint64_t> sa, std::span<const std::uint64_t> seeds,
            std::span<const Symbol<Element>> symbols, std::span<const std::uint8_t> is_s,
            std::span<const std::uint64_t> bucket_start, std::span<const std::uint64_t> s_start) {
    const std::size_t n = sa.size();
    const auto key = [&](std::uint64_t position) { return static_cast<std::size_t>(symbols[position].key()); };
    std::fill(sa.begin(), sa.end(), std::uint64_t{0});

    // Seeds: at the front of their bucket's S-region, in seed order.
    std::vector<std::uint64_t> next(s_start.begin(), s_start.end());
    for (const std::uint64_t p : seeds) sa[next[key(p)]++] = p + 1;

    // L pass: heads of buckets. The suffix n-1, induced by the implicit end
    // marker, comes first.
    std::copy(bucket_start.begin(), bucket_start.end(), next.begin());
    sa[next[key(n - 1)]++] = n;
    for (std::size_t slot = 0; slot < n; ++slot) {
        const std::uint64_t v = sa[slot];
        if (v < 2) continue;
        const std::uint64_t j = v - 2;
        if (!is_s[j]) sa[next[key(j)]++] = j + 1;
    }

    // S pass: ends of buckets; the end of bucket `key` is kept in
    // next[key + 1], which starts as bucket_start[key + 1].
    std::copy(bucket_start.begin(), bucket_start.end(), next.begin());
    for (std::size_t slot = n; slot-- > 0;) {
        const std::uint64_t v = sa[slot];
        if (v < 2) continue;
        const std::uint64_t j = v - 2;
        if (is_s[j]) sa[--next[key(j) + 1]] = j + 1;
    }
}

// The method for n >= 40: SA-IS, recursing on the names of the LMS
// substrings through `suffix_array`.
template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array_induced_sorting(std::span<const Symbol<Element>> symbols,
                                                        Symbol<Element> max) {
    const std::size_t n = symbols.size();
    if (n == 0) return {};

    // Types: n-1 is L-type (larger than the implicit end marker).
    std::vector<std::uint8_t> is_s(n, 0);
    for (std::size_t i = n - 1; i-- > 0;) {
        is_s[i] = symbols[i] < symbols[i + 1] || (symbols[i] == symbols[i + 1] && is_s[i + 1]);
    }

    // Buckets, indexed by key, up to max's key (at least 1). Count each key's
    // positions into bucket_start and its L-type positions into s_start, then
    // turn the counts into start slots.
    const std::size_t largest_key = max.is_sentinel() ? 1 : static_cast<std::size_t>(max.key());
    std::vector<std::uint64_t> bucket_start(largest_key + 1, 0);
    std::vector<std::uint64_t> s_start(largest_key + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t key = symbols[i].key();
        ++bucket_start[key];
        if (!is_s[i]) ++s_start[key];
    }
    std::uint64_t slots_before = 0;
    for (std::size_t key = 0; key <= largest_key; ++key) {
        const std::uint64_t count = bucket_start[key];
        const std::uint64_t l_count = s_start[key];
        bucket_start[key] = slots_before;
        s_start[key] = slots_before + l_count;
        slots_before += count;
    }

    // LMS positions in text order, with their 1-based ordinals.
    std::vector<std::uint64_t> lms_ordinal(n + 1, 0);
    std::vector<std::uint64_t> lms_positions;
    {
        std::size_t count = 0;
        for (std::size_t p = 1; p < n; ++p) count += is_s[p] && !is_s[p - 1];
        lms_positions.reserve(count);
    }
    for (std::size_t p = 1; p < n; ++p) {
        if (is_s[p] && !is_s[p - 1]) {
            lms_positions.push_back(p);
            lms_ordinal[p] = lms_positions.size();
        }
    }

    std::vector<std::uint64_t> sa(n);
    induce<Element>(sa, lms_positions, symbols, is_s, bucket_start, s_start);

    const std::size_t m = lms_positions.size();
    if (m > 0) {
        std::vector<std::uint64_t> reduced_sa;
        {
            // Name the LMS substrings in the order the first induce sorted
            // them; names[ordinal - 1] holds the name of the LMS position
            // with that ordinal, so `names` is the reduced text.
            const auto lms_end = [&](std::uint64_t p) -> std::uint64_t {
                const std::uint64_t ordinal = lms_ordinal[p];
                return ordinal < m ? lms_positions[ordinal] : n;
            };
            // Equal LMS substrings: same length, neither reaching n, and
            // equal Symbols from the start through the end position.
            const auto equal_substrings = [&](std::uint64_t a, std::uint64_t b) {
                const std::uint64_t a_end = lms_end(a);
                const std::uint64_t b_end = lms_end(b);
                if (a_end == n || b_end == n || a_end - a != b_end - b) return false;
                return std::equal(symbols.begin() + a, symbols.begin() + a_end + 1, symbols.begin() + b);
            };
            std::vector<Symbol<std::uint64_t>> names(m);
            std::uint64_t name = 0;
            bool first = true;
            std::uint64_t previous = 0;
            for (std::size_t slot = 0; slot < n; ++slot) {
                const std::uint64_t p = sa[slot] - 1;
                // The type bytes answer "is p LMS?" with fewer cache misses
                // than the ordinals.
                if (p == 0 || !is_s[p] || is_s[p - 1]) continue;
                const std::uint64_t ordinal = lms_ordinal[p];
                if (!first && !equal_substrings(previous, p)) ++name;
                names[ordinal - 1] = Symbol<std::uint64_t>::element(name);
                previous = p;
                first = false;
            }
            std::vector<std::uint64_t>().swap(lms_ordinal);
            reduced_sa = suffix_array<std::uint64_t>(names, Symbol<std::uint64_t>::element(name));
        }
        // The sorted LMS suffixes seed the second induce.
        for (std::uint64_t& r : reduced_sa) r = lms_positions[r];
        induce<Element>(sa, reduced_sa, symbols, is_s, bucket_start, s_start);
    }

    for (std::uint64_t& v : sa) --v;
    return sa;
}

}  // namespace detail

template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array(std::span<const Symbol<Element>> symbols, Symbol<Element> max) {
    const std::size_t n = symbols.size();
    if (n == 0) return {};
    if (n == 1) return {0};
    if (n < suffix_array_comparison_sort_min) {
        // n == 2: with equal Symbols the one-Symbol suffix is the smaller.
        if (symbols[0] < symbols[1]) return {0, 1};
        return {1, 0};
    }
    if (n < suffix_array_prefix_doubling_min) return detail::suffix_array_comparison_sort(symbols);
    if (n < suffix_array_induced_sorting_min) return detail::suffix_array_prefix_doubling(symbols);
    return detail::suffix_array_induced_sorting(symbols, max);
}

}  // namespace textrove
