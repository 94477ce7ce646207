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
// Space: besides the n-entry output, per SA-IS level one type bit per
// position and two tables of σ entries (bucket sizes, bucket cursors); the
// LMS names, the reduced text and its suffix array live in the part of the
// output not yet in use. Entries are of the caller's Index type:
// `with_suffix_array` picks 32 bits below 2^32 - 1 Symbols, else 64.
// Interruption: every SA-IS pass polls (utils/interruption.hpp) once per
// 4096 positions; the small methods run below 40 Symbols and do not poll.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "interruption.hpp"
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

// The same for any Symbol sequence, with entries of type Index, which must
// hold n: 32-bit entries halve the memory and the memory traffic of the sort
// for texts below 2^32.
template <std::unsigned_integral Index, std::unsigned_integral Element, SymbolSequence<Element> Sequence>
std::vector<Index> suffix_array_as(const Sequence& symbols, Symbol<Element> max);

namespace detail {

// True when the suffix at `a` is smaller than the suffix at `b`: the first
// differing Symbol decides, and a suffix that runs out first is smaller.
template <std::unsigned_integral Element>
bool suffix_less(std::span<const Symbol<Element>> symbols, std::uint64_t a, std::uint64_t b) {
    return std::lexicographical_compare(symbols.begin() + a, symbols.end(), symbols.begin() + b, symbols.end());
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
        const auto second = [&](std::uint64_t i) -> std::uint64_t { return i + k < n ? rank[i + k] + 1 : 0; };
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

// The text an SA-IS level sorts, read through bucket keys: the caller's
// Symbols at the top level, the names of LMS substrings below it.
template <std::unsigned_integral Element, SymbolSequence<Element> Sequence>
struct SymbolKeys {
    const Sequence& symbols;
    std::size_t key(std::size_t i) const { return static_cast<std::size_t>(Symbol<Element>(symbols[i]).key()); }
};
template <std::unsigned_integral Index>
struct NameKeys {
    const Index* names;
    std::size_t key(std::size_t i) const { return static_cast<std::size_t>(names[i]); }
};

// Whether each suffix of an SA-IS level is S-type (smaller than the suffix
// after it), one bit per position: the induce passes look these up in suffix
// order, and at n/8 bytes they mostly stay in cache where a byte per
// position would not.
class SuffixTypes {
public:
    template <class Text>
    SuffixTypes(const Text& text, std::size_t n) : words_(n / 64 + 1, 0) {
        bool next_is_s = false;
        for (std::size_t i = n - 1; i-- > 0;) {
            const std::size_t a = text.key(i);
            const std::size_t b = text.key(i + 1);
            next_is_s = a < b || (a == b && next_is_s);
            words_[i / 64] |= std::uint64_t{next_is_s} << (i % 64);
        }
    }
    bool is_s(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }

private:
    std::vector<std::uint64_t> words_;
};

// SA-IS over `text` (n positions, keys below `alphabet`), writing the suffix
// array into sa[0, n). Each level needs, besides `sa`, one type bit per
// position and one bucket table; the LMS names and the reduced text live in
// the unused part of `sa` (LMS positions are at least two apart, so position p
// can keep its name in slot m + p/2).
template <std::unsigned_integral Index, class Text>
void induced_sort(const Text& text, std::size_t n, std::size_t alphabet, Index* sa) {
    constexpr Index empty = std::numeric_limits<Index>::max();

    // Types: n-1 is L-type (larger than the implicit end marker after it).
    const SuffixTypes types(text, n);
    const auto is_lms = [&](std::size_t p) { return p > 0 && p < n && types.is_s(p) && !types.is_s(p - 1); };

    std::vector<Index> bucket_sizes(alphabet, 0);
    for (std::size_t i = 0; i < n; ++i) ++bucket_sizes[text.key(i)];
    std::vector<Index> bucket(alphabet);
    const auto bucket_heads = [&] {
        Index sum = 0;
        for (std::size_t c = 0; c < alphabet; ++c) {
            bucket[c] = sum;
            sum += bucket_sizes[c];
        }
    };
    const auto bucket_tails = [&] {
        Index sum = 0;
        for (std::size_t c = 0; c < alphabet; ++c) {
            sum += bucket_sizes[c];
            bucket[c] = sum;
        }
    };
    // From LMS suffixes at the ends of their buckets, in their order: the
    // L-type suffixes by a forward scan (the suffix n-1, preceded by the
    // implicit end marker, comes first), then all S-type suffixes by a
    // backward scan.
    const auto induce = [&] {
        bucket_heads();
        sa[bucket[text.key(n - 1)]++] = static_cast<Index>(n - 1);
        // The scans poll between blocks of positions, which keeps the poll's
        // call out of the loops that do the work.
        for (std::size_t block = 0; block < n; block += interruption_stride) {
            poll_interruption();
            for (std::size_t i = block; i < std::min(n, block + interruption_stride); ++i) {
                const Index p = sa[i];
                if (p == empty || p == 0 || types.is_s(p - 1)) continue;
                sa[bucket[text.key(p - 1)]++] = p - 1;
            }
        }
        bucket_tails();
        for (std::size_t block_end = n; block_end > 0; block_end -= std::min(block_end, interruption_stride)) {
            poll_interruption();
            for (std::size_t i = block_end; i-- > block_end - std::min(block_end, interruption_stride);) {
                const Index p = sa[i];
                if (p == empty || p == 0 || !types.is_s(p - 1)) continue;
                sa[--bucket[text.key(p - 1)]] = p - 1;
            }
        }
    };

    // Sort the LMS substrings.
    std::fill(sa, sa + n, empty);
    bucket_tails();
    for (std::size_t p = n - 1; p > 0; --p) {
        poll_interruption_at(p);
        if (is_lms(p)) sa[--bucket[text.key(p)]] = static_cast<Index>(p);
    }
    induce();

    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        poll_interruption_at(i);
        if (is_lms(sa[i])) sa[m++] = sa[i];
    }
    if (m == 0) return;  // no LMS position: the induce has sorted everything

    // Name them: equal LMS substrings (same length, equal Symbols through
    // the next LMS position, which must not be the end) share a name.
    std::fill(sa + m, sa + n, empty);
    const auto lms_end = [&](std::size_t p) {
        std::size_t q = p + 1;
        while (q < n && !is_lms(q)) ++q;
        return q;
    };
    std::size_t names = 0;
    std::size_t previous = 0;
    std::size_t previous_end = 0;
    for (std::size_t r = 0; r < m; ++r) {
        poll_interruption_at(r);
        const std::size_t p = sa[r];
        const std::size_t end = lms_end(p);
        bool equal = r > 0 && end < n && previous_end < n && end - p == previous_end - previous;
        for (std::size_t k = 0; equal && k <= end - p; ++k) equal = text.key(p + k) == text.key(previous + k);
        if (!equal) ++names;
        sa[m + p / 2] = static_cast<Index>(names - 1);
        previous = p;
        previous_end = end;
    }
    // The reduced text, names in text order, moves to the end of sa.
    for (std::size_t i = n, j = n; i-- > m;) {
        poll_interruption_at(i);
        if (sa[i] != empty) sa[--j] = sa[i];
    }
    Index* reduced = sa + n - m;

    // Sort the reduced text into sa[0, m). Distinct names sort directly.
    if (names == m) {
        for (std::size_t i = 0; i < m; ++i) sa[reduced[i]] = static_cast<Index>(i);
    } else if (m < suffix_array_induced_sorting_min) {
        std::vector<Symbol<std::uint64_t>> small(m);
        for (std::size_t i = 0; i < m; ++i) small[i] = Symbol<std::uint64_t>::element(reduced[i]);
        const std::vector<std::uint64_t> small_sa =
            suffix_array<std::uint64_t>(small, Symbol<std::uint64_t>::element(names - 1));
        std::copy(small_sa.begin(), small_sa.end(), sa);
    } else {
        induced_sort<Index>(NameKeys<Index>{reduced}, m, names, sa);
    }

    // Map the reduced suffixes back to their LMS positions, then place the
    // sorted LMS suffixes at the ends of their buckets (largest first, so no
    // slot is overwritten before it is read) and induce the rest.
    for (std::size_t p = 1, j = 0; p < n; ++p) {
        poll_interruption_at(p);
        if (is_lms(p)) reduced[j++] = static_cast<Index>(p);
    }
    for (std::size_t i = 0; i < m; ++i) {
        poll_interruption_at(i);
        sa[i] = reduced[sa[i]];
    }
    std::fill(sa + m, sa + n, empty);
    bucket_tails();
    for (std::size_t i = m; i-- > 0;) {
        poll_interruption_at(i);
        const Index p = sa[i];
        sa[i] = empty;
        sa[--bucket[text.key(p)]] = p;
    }
    induce();
}

// The method for n >= 40: SA-IS.
template <std::unsigned_integral Index, std::unsigned_integral Element, SymbolSequence<Element> Sequence>
std::vector<Index> suffix_array_induced_sorting_as(const Sequence& symbols, Symbol<Element> max) {
    std::vector<Index> sa(symbols.size());
    if (sa.empty()) return sa;
    const std::size_t alphabet = static_cast<std::size_t>(max.key()) + 1;
    induced_sort<Index>(SymbolKeys<Element, Sequence>{symbols}, symbols.size(), alphabet, sa.data());
    return sa;
}

template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array_induced_sorting(std::span<const Symbol<Element>> symbols, Symbol<Element> max) {
    return suffix_array_induced_sorting_as<std::uint64_t>(symbols, max);
}

}  // namespace detail

template <std::unsigned_integral Index, std::unsigned_integral Element, SymbolSequence<Element> Sequence>
std::vector<Index> suffix_array_as(const Sequence& symbols, Symbol<Element> max) {
    const std::size_t n = symbols.size();
    if (n >= suffix_array_induced_sorting_min) return detail::suffix_array_induced_sorting_as<Index>(symbols, max);
    // Below that the methods compare Symbols directly; a copy costs nothing.
    std::vector<Symbol<Element>> copy(n);
    for (std::size_t i = 0; i < n; ++i) copy[i] = symbols[i];
    std::vector<std::uint64_t> sa;
    if (n == 0) {
    } else if (n == 1) {
        sa = {0};
    } else if (n < suffix_array_comparison_sort_min) {
        // n == 2: with equal Symbols the one-Symbol suffix is the smaller.
        sa = copy[0] < copy[1] ? std::vector<std::uint64_t>{0, 1} : std::vector<std::uint64_t>{1, 0};
    } else if (n < suffix_array_prefix_doubling_min) {
        sa = detail::suffix_array_comparison_sort<Element>(copy);
    } else {
        sa = detail::suffix_array_prefix_doubling<Element>(copy);
    }
    return std::vector<Index>(sa.begin(), sa.end());
}

template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array(std::span<const Symbol<Element>> symbols, Symbol<Element> max) {
    return suffix_array_as<std::uint64_t, Element>(symbols, max);
}

// Calls use(sa) with the suffix array of `symbols` in the narrowest entry
// type that holds its positions (32 bits below 2^32 - 1 Symbols, else 64)
// and returns what `use` returns; the array is freed afterwards.
template <std::unsigned_integral Element, SymbolSequence<Element> Sequence, class Use>
decltype(auto) with_suffix_array(const Sequence& symbols, Symbol<Element> max, Use&& use) {
    if (symbols.size() < std::numeric_limits<std::uint32_t>::max()) {
        const std::vector<std::uint32_t> sa = suffix_array_as<std::uint32_t, Element>(symbols, max);
        return use(std::span<const std::uint32_t>(sa));
    }
    const std::vector<std::uint64_t> sa = suffix_array_as<std::uint64_t, Element>(symbols, max);
    return use(std::span<const std::uint64_t>(sa));
}

}  // namespace textrove
