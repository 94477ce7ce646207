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
// Space: besides the n-entry output, per SA-IS level one bit per position
// (marking the LMS positions) and two tables of σ + 1 entries (bucket starts,
// bucket cursors); the induce passes need no suffix types (they follow from
// each entry's part of its bucket), and the sorted LMS positions, their
// names, the reduced text and its suffix array live in the part of the
// output not in use at the time. So do the recursion levels' bucket tables
// where they fit there: a reduced text's alphabet is its number of distinct
// names, up to a million and more for a text of 20 million, and its tables
// would otherwise take about 0.5 bytes per position of the text. Entries
// are of the caller's Index type, whose largest value (it marks empty
// slots) must exceed n:
// `with_suffix_array` picks 32 bits below 2^32 - 1 Symbols, else 64.
// The passes over the output prefetch the text (and, for the large alphabets
// of reduced texts, the bucket cursors) a few dozen slots ahead of their
// scan: on texts past the cache the sort is bound by those random reads.
// On passes of 8 Mi slots and more, a second thread takes half of them
// (induce_lookahead.hpp), which saves about a tenth of the sort.
// Interruption: every SA-IS pass polls (runtime/interruption.hpp) once per
// 4096 positions; the small methods run below 40 Symbols and do not poll.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "runtime/interruption.hpp"
#include "succinct/symbol.hpp"
#include "suffix_sort/induce_lookahead.hpp"

namespace textrove {

// Inputs shorter than this are answered directly.
inline constexpr std::size_t suffix_array_comparison_sort_min = 3;
// Inputs from this length on use prefix doubling.
inline constexpr std::size_t suffix_array_prefix_doubling_min = 10;
// Inputs from this length on use SA-IS.
inline constexpr std::size_t suffix_array_induced_sorting_min = 40;

template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array(std::span<const Symbol<Element>> symbols, Symbol<Element> max);

// The same for any Symbol sequence, with entries of type Index, whose largest
// value must exceed n: 32-bit entries halve the memory and the memory traffic of the sort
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

// Prefetches base[i] for reading. Always inlined: GCC takes a function
// around the prefetch builtin for one without effects and drops its calls.
template <class T>
[[gnu::always_inline]] inline void prefetch_entry(const T* base, std::size_t i) {
    __builtin_prefetch(base + i);
}

// How many slots ahead of the scan the induce passes prefetch the text: far
// enough to hide a memory access behind the work on the slots in between.
// Bucket cursors, where they do not stay in cache, are prefetched half as
// far ahead, when the text they depend on has arrived.
inline constexpr std::size_t induce_prefetch_distance = 32;
// Bucket tables up to this many entries (64 KiB of 32-bit cursors) are left
// to the cache.
inline constexpr std::size_t induce_cached_alphabet = 16384;

// The text an SA-IS level sorts, read through bucket keys: the caller's
// Symbols at the top level, the names of LMS substrings below it.
// `prefetch(i)` is a hint that key(i) will be read soon.
template <std::unsigned_integral Element, SymbolSequence<Element> Sequence>
struct SymbolKeys {
    const Sequence& symbols;
    std::size_t key(std::size_t i) const { return static_cast<std::size_t>(Symbol<Element>(symbols[i]).key()); }
    // Sequences with contiguous storage (vectors and spans of Symbols, a text
    // and its sentinel) keep position i at data()[i]; others get no hint.
    [[gnu::always_inline]] void prefetch(std::size_t i) const {
        if constexpr (requires(const Sequence& s) { s.data(); }) prefetch_entry(symbols.data(), i);
    }
};
template <std::unsigned_integral Index>
struct NameKeys {
    const Index* names;
    std::size_t key(std::size_t i) const { return static_cast<std::size_t>(names[i]); }
    [[gnu::always_inline]] void prefetch(std::size_t i) const { prefetch_entry(names, i); }
};

// The LMS positions of one SA-IS level (S-type suffixes after an L-type
// one), one bit per position: n/8 bytes. Computed by one branch-free scan
// from right to left: n-1 is L-type (larger than the implicit end marker
// after it), and i < n-1 is S-type when its key is below the next one, or
// equal to it and the next is S-type. The passes that need the positions
// (seeding, substring lengths, mapping names back) then skip 64 positions
// per word instead of rescanning the text.
class LmsPositions {
public:
    template <class Text>
    LmsPositions(const Text& text, std::size_t n) : words_(n / 64 + 1, 0) {
        bool is_s = false;
        std::size_t next_key = text.key(n - 1);
        std::uint64_t word = 0;
        for (std::size_t p = n - 1; p > 0; --p) {
            poll_interruption_at(p);
            const std::size_t key = text.key(p - 1);
            const bool previous_is_s = (key < next_key) | ((key == next_key) & is_s);
            word |= static_cast<std::uint64_t>(is_s & !previous_is_s) << (p % 64);
            if (p % 64 == 0) {
                words_[p / 64] = word;
                word = 0;
            }
            is_s = previous_is_s;
            next_key = key;
        }
        words_[0] = word;
    }

    // Calls visit(p) for every LMS position p, in increasing order.
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            poll_interruption_at(w * 64);
            for (std::uint64_t word = words_[w]; word != 0; word &= word - 1) {
                visit(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
            }
        }
    }

private:
    std::vector<std::uint64_t> words_;
};

// The buckets of one SA-IS level: bucket c, the suffixes starting with key c,
// spans sa[starts[c], starts[c + 1]); `cursors` are the insertion points of
// the pass under way. The two tables (2·alphabet + 1 entries) go into the
// front of `spare`, entries nobody else uses while the level runs, where
// they fit, else into storage of their own; `spare_left` is the rest of
// `spare`.
template <std::unsigned_integral Index>
class Buckets {
public:
    std::span<Index> starts;
    std::span<Index> cursors;
    std::span<Index> spare_left;

    template <class Text>
    Buckets(const Text& text, std::size_t n, std::size_t alphabet, std::span<Index> spare) {
        std::span<Index> tables = spare;
        if (spare.size() >= 2 * alphabet + 1) {
            spare_left = spare.subspan(2 * alphabet + 1);
        } else {
            own_tables_.resize(2 * alphabet + 1);
            tables = own_tables_;
        }
        starts = tables.first(alphabet + 1);
        cursors = tables.subspan(alphabet + 1, alphabet);
        std::fill(starts.begin(), starts.end(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            poll_interruption_at(i);
            ++starts[text.key(i) + 1];
        }
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
    }
    Buckets(const Buckets&) = delete;
    Buckets& operator=(const Buckets&) = delete;

    void cursors_at_heads() { std::copy(starts.begin(), starts.end() - 1, cursors.begin()); }
    void cursors_at_tails() { std::copy(starts.begin() + 1, starts.end(), cursors.begin()); }

private:
    std::vector<Index> own_tables_;
};

// What an induce pass reads for the entry p in a slot ahead of its scan: the
// key of p-1, and that key's bucket cursor.
template <std::unsigned_integral Index, class Text>
struct InducePrefetch {
    const Text& text;
    std::size_t n;
    const Index* sa;
    const Index* cursors;
    bool cursors_miss_cache;

    [[gnu::always_inline]] void text_for(std::size_t slot) const { text.prefetch(predecessor(slot)); }
    [[gnu::always_inline]] void cursor_for(std::size_t slot) const {
        if (cursors_miss_cache) prefetch_entry(cursors, text.key(predecessor(slot)));
    }
    // The slot may be empty or hold 0 (no predecessor); the clamp keeps the
    // position inside the text.
    std::size_t predecessor(std::size_t slot) const {
        return std::min(static_cast<std::size_t>(load_entry(sa, slot)) - 1, n - 1);
    }
};

// The forward induce pass. sa holds LMS suffixes at the ends of their
// buckets and `empty` in the other slots; the pass places every L-type
// suffix: the suffix n-1 first (it follows the implicit end marker), then
// each p-1 that is L-type, for the entries p in scan order.
//
// No type is stored. A bucket's L-type part is complete before the scan
// reaches it and ends where the bucket's cursor stands when the scan catches
// up with it; behind it are only seeds. For an entry p in the L-type part of
// bucket c, p-1 is L-type when its key is at least c; a seed is LMS, so its
// p-1 is always L-type.
template <std::unsigned_integral Index, class Text, class Lookahead>
void induce_l_type_scan(const Text& text, std::size_t n, Index* sa, Buckets<Index>& buckets, Lookahead& ahead) {
    Index* const cursors = buckets.cursors.data();
    const Index* const starts = buckets.starts.data();
    const std::size_t alphabet = buckets.cursors.size();
    const InducePrefetch<Index, Text> prefetch{text, n, sa, cursors, alphabet > induce_cached_alphabet};
    const auto prefetch_ahead = [&](std::size_t i) {
        if (ahead.at(i)) return;
        if (i + induce_prefetch_distance < n) prefetch.text_for(i + induce_prefetch_distance);
        if (i + induce_prefetch_distance / 2 < n) prefetch.cursor_for(i + induce_prefetch_distance / 2);
    };
    std::size_t i = 0;
    for (std::size_t c = 0; c < alphabet; ++c) {
        for (; i < cursors[c]; ++i) {
            poll_interruption_at(i);
            prefetch_ahead(i);
            // p - 1 wraps past n for p = 0, which has no predecessor.
            const Index entry = ahead.load(sa, i);
            const auto q = static_cast<Index>(entry - 1);
            if (q >= n) continue;
            const std::size_t key = ahead.key_before(i, entry, q);
            if (key >= c) ahead.store(sa, cursors[key]++, q);
        }
        for (const std::size_t end = starts[c + 1]; i < end; ++i) {
            poll_interruption_at(i);
            prefetch_ahead(i);
            // An empty slot's value minus one is also past n.
            const Index entry = ahead.load(sa, i);
            const auto q = static_cast<Index>(entry - 1);
            if (q < n) ahead.store(sa, cursors[ahead.key_before(i, entry, q)]++, q);
        }
    }
}

template <std::unsigned_integral Index, class Text>
void induce_l_type(const Text& text, std::size_t n, Index* sa, Buckets<Index>& buckets) {
    buckets.cursors_at_heads();
    sa[buckets.cursors[text.key(n - 1)]++] = static_cast<Index>(n - 1);
    InduceLookahead<Index, Text>(text, n, sa, ScanDirection::forward).run([&](auto& ahead) {
        induce_l_type_scan(text, n, sa, buckets, ahead);
    });
}

// The backward induce pass, after the forward one: places every S-type
// suffix, overwriting the seeds, by the mirror of the forward pass's rule. A
// bucket's S-type part is complete before the scan reaches it and ends where
// its cursor stands when the scan gets there; for an entry p there, p-1 is
// S-type when its key is at most c, else p is LMS. In the L-type part, p-1 is
// S-type when its key is below c.
// With `gather_lms`, the LMS positions met are also written, in the order of
// the pass (largest first), from sa[n-1] down to sa[n-m]: slots the scan has
// left behind. Returns m, the number gathered.
template <bool gather_lms, std::unsigned_integral Index, class Text, class Lookahead>
std::size_t induce_s_type_scan(const Text& text, std::size_t n, Index* sa, Buckets<Index>& buckets, Lookahead& ahead) {
    Index* const cursors = buckets.cursors.data();
    const Index* const starts = buckets.starts.data();
    const std::size_t alphabet = buckets.cursors.size();
    const InducePrefetch<Index, Text> prefetch{text, n, sa, cursors, alphabet > induce_cached_alphabet};
    const auto prefetch_ahead = [&](std::size_t i) {
        if (ahead.at(i)) return;
        if (i >= induce_prefetch_distance) prefetch.text_for(i - induce_prefetch_distance);
        if (i >= induce_prefetch_distance / 2) prefetch.cursor_for(i - induce_prefetch_distance / 2);
    };
    std::size_t gathered = 0;
    std::size_t i = n;
    for (std::size_t c = alphabet; c-- > 0;) {
        while (i > cursors[c]) {
            --i;
            poll_interruption_at(i);
            prefetch_ahead(i);
            const Index entry = ahead.load(sa, i);
            const auto q = static_cast<Index>(entry - 1);
            if (q >= n) continue;
            const std::size_t key = ahead.key_before(i, entry, q);
            if (key <= c) {
                ahead.store(sa, --cursors[key], q);
            } else if constexpr (gather_lms) {
                ahead.store(sa, n - 1 - gathered++, static_cast<Index>(q + 1));
            }
        }
        for (const std::size_t start = starts[c]; i > start;) {
            --i;
            poll_interruption_at(i);
            prefetch_ahead(i);
            const Index entry = ahead.load(sa, i);
            const auto q = static_cast<Index>(entry - 1);
            if (q >= n) continue;
            const std::size_t key = ahead.key_before(i, entry, q);
            if (key < c) ahead.store(sa, --cursors[key], q);
        }
    }
    return gathered;
}

template <bool gather_lms, std::unsigned_integral Index, class Text>
std::size_t induce_s_type(const Text& text, std::size_t n, Index* sa, Buckets<Index>& buckets) {
    buckets.cursors_at_tails();
    std::size_t gathered = 0;
    InduceLookahead<Index, Text>(text, n, sa, ScanDirection::backward).run([&](auto& ahead) {
        gathered = induce_s_type_scan<gather_lms>(text, n, sa, buckets, ahead);
    });
    return gathered;
}

// SA-IS over `text` (n positions, keys below `alphabet`), writing the suffix
// array into sa[0, n). Besides `sa`, each level needs only its bucket
// tables, which go into `spare` where they fit: the sorted LMS positions,
// their names and the reduced text live in the part of `sa` not in use at
// the time (LMS positions are at least two apart, so m <= n/2 and position p
// can keep its name in slot p/2).
template <std::unsigned_integral Index, class Text>
void induced_sort(const Text& text, std::size_t n, std::size_t alphabet, Index* sa, std::span<Index> spare) {
    constexpr Index empty = std::numeric_limits<Index>::max();
    Buckets<Index> buckets(text, n, alphabet, spare);
    const LmsPositions lms(text, n);

    // Sort the LMS substrings: seed the LMS positions in text order and
    // induce; the backward pass gathers them, sorted, into sa[n-m, n).
    std::fill(sa, sa + n, empty);
    buckets.cursors_at_tails();
    lms.for_each([&](std::size_t p) { sa[--buckets.cursors[text.key(p)]] = static_cast<Index>(p); });
    induce_l_type(text, n, sa, buckets);
    const std::size_t m = induce_s_type<true>(text, n, sa, buckets);
    if (m == 0) return;  // no LMS position: the induce has sorted everything
    const Index* const sorted_lms = sa + n - m;

    // Name them: equal LMS substrings (same length, equal Symbols through
    // the next LMS position, which must not be the end) share a name. First
    // each LMS position's substring length goes to slot p/2, with 0 for the
    // last one, which runs to the end and equals no other.
    const std::size_t name_slots = (n + 1) / 2;
    std::fill(sa, sa + name_slots, empty);
    std::size_t last = n;
    lms.for_each([&](std::size_t p) {
        if (last != n) sa[last / 2] = static_cast<Index>(p - last);
        last = p;
    });
    sa[last / 2] = 0;
    std::size_t names = 0;
    std::size_t previous = 0;
    std::size_t previous_length = 0;
    for (std::size_t r = 0; r < m; ++r) {
        poll_interruption_at(r);
        if (r + induce_prefetch_distance < m) {
            const std::size_t ahead = sorted_lms[r + induce_prefetch_distance];
            prefetch_entry(sa, ahead / 2);
            text.prefetch(ahead);
        }
        const std::size_t p = sorted_lms[r];
        const std::size_t length = sa[p / 2];
        bool equal = length != 0 && length == previous_length;
        for (std::size_t k = 0; equal && k <= length; ++k) equal = text.key(p + k) == text.key(previous + k);
        if (!equal) ++names;
        sa[p / 2] = static_cast<Index>(names - 1);
        previous = p;
        previous_length = length;
    }
    // The reduced text, names in text order, goes to sa[n-m, n), which the
    // sorted LMS positions no longer need.
    // Each slot is copied and kept only if it holds a name, which spares a
    // branch that would follow the text's LMS positions.
    Index* const reduced = sa + n - m;
    for (std::size_t i = 0, j = 0; j < m; ++i) {
        poll_interruption_at(i);
        const Index name = sa[i];
        reduced[j] = name;
        j += name != empty;
    }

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
        // The recursion writes sa[0, m) and reads the reduced text, so
        // sa[m, n - m) is spare while it runs, as is what this level's
        // tables left of its own spare: it gets the larger.
        const std::span<Index> between(sa + m, n - 2 * m);
        induced_sort<Index>(NameKeys<Index>{reduced}, m, names, sa,
                            between.size() >= buckets.spare_left.size() ? between : buckets.spare_left);
    }

    // Map the reduced suffixes back to their LMS positions, then place the
    // sorted LMS suffixes at the ends of their buckets (largest first, so no
    // slot is overwritten before it is read) and induce the rest.
    lms.for_each([&, j = std::size_t{0}](std::size_t p) mutable { reduced[j++] = static_cast<Index>(p); });
    for (std::size_t i = 0; i < m; ++i) {
        poll_interruption_at(i);
        if (i + induce_prefetch_distance < m) prefetch_entry(reduced, sa[i + induce_prefetch_distance]);
        sa[i] = reduced[sa[i]];
    }
    std::fill(sa + m, sa + n, empty);
    buckets.cursors_at_tails();
    for (std::size_t i = m; i-- > 0;) {
        poll_interruption_at(i);
        if (i >= induce_prefetch_distance) text.prefetch(sa[i - induce_prefetch_distance]);
        const Index p = sa[i];
        sa[i] = empty;
        sa[--buckets.cursors[text.key(p)]] = p;
    }
    induce_l_type(text, n, sa, buckets);
    induce_s_type<false>(text, n, sa, buckets);
}

// The method for n >= 40: SA-IS.
template <std::unsigned_integral Index, std::unsigned_integral Element, SymbolSequence<Element> Sequence>
std::vector<Index> suffix_array_induced_sorting_as(const Sequence& symbols, Symbol<Element> max) {
    std::vector<Index> sa(symbols.size());
    if (sa.empty()) return sa;
    const std::size_t alphabet = static_cast<std::size_t>(max.key()) + 1;
    induced_sort<Index>(SymbolKeys<Element, Sequence>{symbols}, symbols.size(), alphabet, sa.data(), {});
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

// Calls use(sa) with the suffix array of `symbols` as a std::vector of the
// narrowest entry type that holds its positions (32 bits below 2^32 - 1
// Symbols, else 64) and returns what `use` returns. `use` may free the
// array as soon as it is done with it; it is freed afterwards in any case.
template <std::unsigned_integral Element, SymbolSequence<Element> Sequence, class Use>
decltype(auto) with_suffix_array(const Sequence& symbols, Symbol<Element> max, Use&& use) {
    if (symbols.size() < std::numeric_limits<std::uint32_t>::max()) {
        std::vector<std::uint32_t> sa = suffix_array_as<std::uint32_t, Element>(symbols, max);
        return use(sa);
    }
    std::vector<std::uint64_t> sa = suffix_array_as<std::uint64_t, Element>(symbols, max);
    return use(sa);
}

}  // namespace textrove
