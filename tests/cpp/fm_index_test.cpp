/*
 * Checks FMIndex and its BaseFMIndex, for 8-, 16- and 32-bit Elements, against small hand-worked
 * texts and against the naive model on random, periodic and repeated texts. expect_matches_model
 * is the central check. It builds the suffix array of the text plus sentinel the slow way, derives
 * from it the BWT, the inverse row_of, the first rows, the LF targets and the sampled rows, and
 * compares each with the index; then it compares range_search, count, locate, starts_with,
 * ends_with and the batch forms for every pattern. Other tests bound the cost of LF walks and
 * strided reads. For strided reads, CountingStore adds to the global bwt_reads, which the test
 * resets before each read_strided call.
 */
#include "index/fm_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "index/element_symbols.hpp"
#include "naive_model.hpp"

namespace textrove {
namespace {

using namespace std::string_view_literals;
using naive::unwrap;
using Positions = std::vector<std::uint64_t>;

// An empty fixture; it exists only so the typed suite can run every TYPED_TEST once per Element
// type.
template <class Element>
class FMIndexTest : public ::testing::Test {};

using ElementTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
// Each TYPED_TEST below runs three times, with TypeParam set to each type in ElementTypes in turn.
TYPED_TEST_SUITE(FMIndexTest, ElementTypes);

TYPED_TEST(FMIndexTest, MississippiStructure) {
    using Sym = Symbol<TypeParam>;
    const auto text = naive::elements<TypeParam>("mississippi");
    const FMIndex<TypeParam> index(text);
    const BaseFMIndex<TypeParam>& base = index.base();

    EXPECT_EQ(index.text_len(), 11u);
    ASSERT_EQ(base.len(), 12u);
    // The start row is the row of position 0: sa[5] is 0 in the suffix array below.
    EXPECT_EQ(base.start_row(), 5u);
    // Row r holds the Symbol just before position sa[r], wrapping around. Row 0 (sa 11) holds
    // position 10, 'i'; row 5 (sa 0) wraps to position 11, the sentinel.
    EXPECT_EQ(base.bwt().values(), naive::symbols<TypeParam>("ipssm$pissii"));
    // Positions 0 and 11 (the last) are sampled: rows 5 and 0.
    EXPECT_EQ(base.sample_count(), 2u);
    for (std::uint64_t row = 0; row < base.len(); ++row) EXPECT_EQ(base.is_sampled_row(row), row == 0 || row == 5);

    // Each C table entry is the first row whose suffix starts with that Symbol. The counts are $
    // 1, i 4, m 1, p 2, s 4, so the running sums give 0, 1, 5, 6 and 8. A Symbol absent from the
    // text, including Element 0, gives nullopt.
    EXPECT_EQ(base.c_table(Sym::sentinel()), std::optional<std::uint64_t>{0});
    EXPECT_EQ(base.c_table(Sym::element('i')), std::optional<std::uint64_t>{1});
    EXPECT_EQ(base.c_table(Sym::element('m')), std::optional<std::uint64_t>{5});
    EXPECT_EQ(base.c_table(Sym::element('p')), std::optional<std::uint64_t>{6});
    EXPECT_EQ(base.c_table(Sym::element('s')), std::optional<std::uint64_t>{8});
    EXPECT_EQ(base.c_table(Sym::element('a')), std::nullopt);
    EXPECT_EQ(base.c_table(Sym::element(0)), std::nullopt);

    // The suffixes sorted with the sentinel lowest; sa[r] is the text position that row r starts
    // at.
    const Positions sa{11, 10, 7, 4, 1, 0, 9, 8, 6, 3, 5, 2};
    for (std::uint64_t row = 0; row < base.len(); ++row) EXPECT_EQ(unwrap(base.locate_row(row)), sa[row]) << row;
    // Row 5 holds the sentinel, which precedes position 0, so LF leads to the row of position 11,
    // row 0.
    EXPECT_EQ(unwrap(base.lf_mapping(base.start_row())), 0u);
    // Row 3 walks through rows 9, 11, 4 and 5 to row 0, wrapping past start_row.
    EXPECT_EQ(unwrap(base.lf_mapping(3)), 9u);
    EXPECT_EQ(unwrap(base.lf_mapping(9)), 11u);
    EXPECT_EQ(unwrap(base.lf_mapping(11)), 4u);
    EXPECT_EQ(unwrap(base.lf_mapping(4)), 5u);

    // "issi" starts at 4 and at 1, which are sa[3] and sa[4], so it covers rows [3, 5).
    EXPECT_EQ(unwrap(base.range_search(naive::symbols<TypeParam>("issi"))), (RowRange{3, 5}));
    // The empty pattern matches every row, the sentinel's included, so the range holds all 12.
    EXPECT_EQ(unwrap(base.range_search(naive::symbols<TypeParam>(""))), (RowRange{0, 12}));
    EXPECT_EQ(unwrap(base.range_search(naive::symbols<TypeParam>("$"))), (RowRange{0, 1}));
    // Only the suffix at 10, "i$", starts with i followed by the sentinel: row 1.
    EXPECT_EQ(unwrap(base.range_search(naive::symbols<TypeParam>("i$"))), (RowRange{1, 2}));
    // An absent Symbol gives [0, 0) wherever it stands in the pattern.
    EXPECT_EQ(unwrap(base.range_search(naive::symbols<TypeParam>("ai"))), (RowRange{0, 0}));
    EXPECT_EQ(unwrap(base.range_search(naive::symbols<TypeParam>("ia"))), (RowRange{0, 0}));
}

// With no text there is one row, holding the sentinel. It is the start row, it is sampled, it maps
// to itself under LF, and it locates to 0. Any substring reaching past 0 is refused.
TYPED_TEST(FMIndexTest, EmptyTextStructure) {
    const FMIndex<TypeParam> index(std::span<const TypeParam>{});
    const BaseFMIndex<TypeParam>& base = index.base();
    EXPECT_EQ(index.text_len(), 0u);
    ASSERT_EQ(base.len(), 1u);
    EXPECT_EQ(base.start_row(), 0u);
    EXPECT_EQ(base.sample_count(), 1u);
    EXPECT_TRUE(base.is_sampled_row(0));
    EXPECT_EQ(base.bwt().values(), naive::symbols<TypeParam>("$"));
    EXPECT_EQ(unwrap(base.lf_mapping(0)), 0u);
    EXPECT_EQ(unwrap(base.locate_row(0)), 0u);
    EXPECT_TRUE(unwrap(index.values()).empty());
    EXPECT_TRUE(unwrap(index.substring(0, 0)).empty());
    EXPECT_EQ(index.substring(0, 1).error(), index_out_of_bounds);
}

// Text a, 0, b plus sentinel sorts to positions 3, 1, 0, 2, since the sentinel ranks below Element
// 0. The BWT of those rows is b, a, $, 0.
TYPED_TEST(FMIndexTest, ZeroElementIsOrdinary) {
    using Sym = Symbol<TypeParam>;
    const auto text = naive::elements<TypeParam>("a\0b"sv);
    const FMIndex<TypeParam> index(text);
    // The sentinel and the Element 0 have rows of their own.
    EXPECT_EQ(index.base().c_table(Sym::sentinel()), std::optional<std::uint64_t>{0});
    EXPECT_EQ(index.base().c_table(Sym::element(0)), std::optional<std::uint64_t>{1});
    EXPECT_EQ(index.base().bwt().values(),
              (std::vector<Sym>{Sym::element('b'), Sym::element('a'), Sym::sentinel(), Sym::element(0)}));
    EXPECT_EQ(unwrap(index.values()), text);
}

// One hand-worked query. count is taken as locate.size(), so the two must agree.
struct QueryCase {
    std::string_view text;
    std::string_view pattern;
    Positions locate;  // in suffix-array row order
    bool starts_with;
    bool ends_with;
};

// The empty pattern matches text_len + 1 rows, the sentinel row included: {3, 0, 1, 2} for "abc"
// and {0} for the empty text. Element 0 is searched for in texts with and without it, and the
// absent Symbols sit at either end of a pattern. Overlapping occurrences such as "aa" in "aaaa"
// each count.
const QueryCase query_cases[] = {
    {"mississippi", "issi", {4, 1}, false, false},
    {"mississippi", "s", {6, 3, 5, 2}, false, false},
    {"mississippi", "mi", {0}, true, false},
    {"mississippi", "pi", {9}, false, true},
    {"mississippi", "ip", {7}, false, false},
    {"mississippi", "", {11, 10, 7, 4, 1, 0, 9, 8, 6, 3, 5, 2}, true, true},
    {"mississippi", "mississippi", {0}, true, true},
    {"mississippi", "mississippis", {}, false, false},
    {"mississippi", "amississippi", {}, false, false},
    {"mississippi", "z", {}, false, false},
    {"mississippi", "zi", {}, false, false},
    {"mississippi", "iz", {}, false, false},
    {"mississippi", "ssm", {}, false, false},
    {"mississippi", "\0"sv, {}, false, false},
    {"abc", "", {3, 0, 1, 2}, true, true},
    {"", "", {0}, true, true},
    {"", "a", {}, false, false},
    {"", "\0"sv, {}, false, false},
    {"x", "x", {0}, true, true},
    {"x", "xx", {}, false, false},
    {"aaaa", "aa", {2, 1, 0}, true, true},
    {"a\0b"sv, "\0"sv, {1}, false, false},
    {"a\0b"sv, "a\0"sv, {0}, true, false},
    {"a\0b"sv, "\0b"sv, {1}, false, true},
    {"\0\0\0"sv, "\0\0"sv, {1, 0}, true, true},
};

// A fresh index per case. values() must also rebuild the text, whatever the pattern.
TYPED_TEST(FMIndexTest, Queries) {
    for (const QueryCase& c : query_cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\" pattern \"" << c.pattern << "\"");
        const auto text = naive::elements<TypeParam>(c.text);
        const auto pattern = naive::elements<TypeParam>(c.pattern);
        const FMIndex<TypeParam> index(text);
        EXPECT_EQ(unwrap(index.count(pattern)), c.locate.size());
        EXPECT_EQ(unwrap(index.locate(pattern)), c.locate);
        EXPECT_EQ(unwrap(index.starts_with(pattern)), c.starts_with);
        EXPECT_EQ(unwrap(index.ends_with(pattern)), c.ends_with);
        EXPECT_EQ(unwrap(index.values()), text);
    }
}

// Substrings that start and end near sampled positions, short ones and ones
// that reach either end of the text, against the text itself.
template <class Element>
void expect_substrings_match(const FMIndex<Element>& index, std::span<const Element> text) {
    const std::uint64_t n = text.size();
    // The bounds are both ends, two interior points, and p - 1, p and p + 1 for every multiple p
    // of SA_SAMPLING_RATE up to n + 1, clipped to [0, n]. For n = 40 and a rate of 32 this adds 0,
    // 1, 31, 32 and 33; duplicates only repeat a check.
    std::vector<std::uint64_t> bounds{0, n, n / 2, n / 3};
    for (std::uint64_t p = 0; p <= n + 1; p += SA_SAMPLING_RATE) {
        for (const std::uint64_t near : {p, p + 1}) {
            if (near >= 1 && near - 1 <= n) bounds.push_back(near - 1);
            if (near <= n) bounds.push_back(near);
        }
    }
    for (const std::uint64_t from : bounds) {
        for (const std::uint64_t to : bounds) {
            // Long pairs are skipped unless they touch either end, which keeps the pair count
            // small. Whole-text and prefix or suffix reads are still tested.
            if (from > to || (to - from > 3 * SA_SAMPLING_RATE && from != 0 && to != n)) continue;
            EXPECT_EQ(unwrap(index.substring(from, to)), std::vector<Element>(text.begin() + from, text.begin() + to))
                << "[" << from << ", " << to << ")";
        }
    }
    // An end past n is refused, as is a start after the end. The second check runs only for a
    // nonempty text.
    EXPECT_EQ(index.substring(0, n + 1).error(), index_out_of_bounds);
    if (n > 0) {
        EXPECT_EQ(index.substring(1, 0).error(), index_out_of_bounds);
    }
}

// The batch forms answer each pattern as the single forms do.
template <class Element>
void expect_batches_match_single_queries(const FMIndex<Element>& index,
                                         std::span<const std::vector<Element>> patterns) {
    // Each pattern is viewed as a span. Every batch result must hold one entry per pattern, in
    // input order.
    const std::vector<std::span<const Element>> views(patterns.begin(), patterns.end());
    const std::vector<std::uint64_t> counts = index.count_many(views);
    const std::vector<bool> found = index.contains_many(views);
    const std::vector<std::vector<std::uint64_t>> located = index.locate_many(views);
    ASSERT_EQ(counts.size(), patterns.size());
    ASSERT_EQ(found.size(), patterns.size());
    ASSERT_EQ(located.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_EQ(counts[i], unwrap(index.count(patterns[i]))) << "pattern " << i;
        EXPECT_EQ(found[i], unwrap(index.contains(patterns[i]))) << "pattern " << i;
        EXPECT_EQ(located[i], unwrap(index.locate(patterns[i]))) << "pattern " << i;
    }
}

// Compares every structure and query of the index over `text` with the
// naive model, for the given patterns.
template <class Element>
void expect_matches_model(std::span<const Element> text, std::span<const std::vector<Element>> patterns) {
    using Sym = Symbol<Element>;
    const FMIndex<Element> index(text);
    const BaseFMIndex<Element>& base = index.base();
    const std::vector<Sym> symbols = naive::concatenate(text);
    // symbols is the text plus a sentinel, so len is text_len + 1.
    const std::vector<std::uint64_t> sa = naive::suffix_array<Element>(symbols);
    const std::uint64_t len = symbols.size();
    std::vector<std::uint64_t> row_of(len);
    // row_of inverts the suffix array: row_of[p] is the row whose suffix starts at position p.
    for (std::uint64_t r = 0; r < len; ++r) row_of[sa[r]] = r;

    EXPECT_EQ(index.text_len(), text.size());
    ASSERT_EQ(base.len(), len);
    EXPECT_EQ(base.start_row(), row_of[0]);
    ASSERT_EQ(unwrap(index.values()), std::vector<Element>(text.begin(), text.end()));

    std::vector<Sym> bwt(len);
    for (std::uint64_t r = 0; r < len; ++r) {
        // The Symbol before sa[r], wrapping. For sa[r] = 0 it is (0 + len - 1) % len = len - 1,
        // the sentinel.
        bwt[r] = symbols[(sa[r] + len - 1) % len];
        // A row is sampled when its position is a multiple of SA_SAMPLING_RATE or is the last
        // position. For len 12 that is positions 0 and 11.
        EXPECT_EQ(base.is_sampled_row(r), sa[r] % SA_SAMPLING_RATE == 0 || sa[r] == len - 1) << "row " << r;
        // A row whose Symbol differs from the previous row's is that Symbol's first.
        if (r == 0 || symbols[sa[r]] != symbols[sa[r - 1]]) {
            EXPECT_EQ(base.c_table(symbols[sa[r]]), std::optional<std::uint64_t>{r});
        }
        EXPECT_EQ(unwrap(base.locate_row(r)), sa[r]) << "row " << r;
        // LF moves a row to the row of the position one to its left, wrapping from 0 to len - 1.
        EXPECT_EQ(unwrap(base.lf_mapping(r)), row_of[(sa[r] + len - 1) % len]) << "row " << r;
    }
    EXPECT_EQ(base.bwt().values(), bwt);
    // All rows at once, by the sweep that replaces the walks for a large range.
    EXPECT_EQ(base.locate_rows({0, len}), sa);
    expect_substrings_match(index, text);

    for (const std::vector<Element>& pattern : patterns) {
        SCOPED_TRACE(::testing::Message() << "pattern length " << pattern.size());
        const std::vector<Sym> pattern_symbols = naive::concatenate<Element>(pattern);
        // Only the pattern's own Symbols are kept, leaving out the last Symbol that concatenate
        // adds, as it does to the text.
        const std::span<const Sym> unanchored(pattern_symbols.data(), pattern.size());
        // The naive rows starting with the pattern are contiguous. Their positions, in row order,
        // are what locate must return.
        const Positions rows = naive::rows_starting_with<Element>(symbols, sa, unanchored);
        Positions in_row_order;
        for (const std::uint64_t r : rows) in_row_order.push_back(sa[r]);
        Positions in_text_order = naive::occurrences<Element>(text, pattern);

        const RowRange range = unwrap(base.range_search(unanchored));
        // A nonempty range must run exactly from the first such row to one past the last; an empty
        // one is checked by size alone.
        EXPECT_EQ(range.size(), rows.size());
        if (!rows.empty()) {
            EXPECT_EQ(range, (RowRange{rows.front(), rows.back() + 1}));
        }
        EXPECT_EQ(unwrap(index.count(pattern)), in_text_order.size());
        Positions located = unwrap(index.locate(pattern));
        EXPECT_EQ(located, in_row_order);
        // locate returns row order; sorted, it must equal the occurrences found by scanning the
        // text.
        std::sort(located.begin(), located.end());
        EXPECT_EQ(located, in_text_order);
        EXPECT_EQ(unwrap(index.starts_with(pattern)), naive::starts_with<Element>(text, pattern));
        EXPECT_EQ(unwrap(index.ends_with(pattern)), naive::ends_with<Element>(text, pattern));
    }
    expect_batches_match_single_queries(index, patterns);
}

// Lengths around the suffix sorter's method thresholds (3, 10, 40) and the
// sampling interval (32), and one of a few thousand.
constexpr std::size_t text_lengths[] = {0, 1, 2, 3, 9, 10, 31, 32, 33, 39, 40, 64, 65, 100, 2500};

TYPED_TEST(FMIndexTest, RandomTextsMatchNaiveModel) {
    // Fixed seeds make every failure repeat with the same texts and patterns.
    std::mt19937_64 rng(20240611);
    // Two and four values repeat a lot; a large alphabet holds the extremes.
    for (const std::size_t alphabet_size : {std::size_t{2}, std::size_t{4}, std::size_t{200}}) {
        for (const std::size_t length : text_lengths) {
            SCOPED_TRACE(::testing::Message() << "alphabet " << alphabet_size << " length " << length);
            const auto alphabet =
                naive::random_alphabet<TypeParam>(rng, alphabet_size, naive::largest_value_for<TypeParam>(length + 1));
            const auto text = naive::random_text<TypeParam>(rng, length, alphabet);
            // The whole text is always among the patterns, followed by 40 random ones.
            std::vector<std::vector<TypeParam>> patterns{text};
            for (int i = 0; i < 40; ++i) patterns.push_back(naive::random_pattern<TypeParam>(rng, text, alphabet));
            expect_matches_model<TypeParam>(text, patterns);
        }
    }
}

// A batch large enough to be split between threads, its patterns of every
// length from 0 to past the text's, long ones running out of matches at
// different depths side by side with short ones.
TYPED_TEST(FMIndexTest, LargeBatchesMatchSingleQueries) {
    std::mt19937_64 rng(32);
    const auto alphabet = naive::random_alphabet<TypeParam>(rng, 6, naive::largest_value_for<TypeParam>(3000));
    const auto text = naive::random_text<TypeParam>(rng, 3000, alphabet);
    std::vector<std::vector<TypeParam>> patterns;
    for (int i = 0; i < 5000; ++i) patterns.push_back(naive::random_pattern<TypeParam>(rng, text, alphabet));
    // Each of the 200 extra patterns is a suffix of the text from a random start. Half of them get
    // one more Element, so they can fail only at their last step.
    std::uniform_int_distribution<std::size_t> start_of(0, text.size() - 1);
    for (std::size_t i = 0; i < 200; ++i) {
        std::vector<TypeParam> pattern(text.begin() + static_cast<std::ptrdiff_t>(start_of(rng)), text.end());
        if (i % 2 == 0) pattern.push_back(alphabet[i % alphabet.size()]);
        patterns.push_back(std::move(pattern));
    }
    // The whole text, and a shuffle that mixes long patterns with short ones throughout the batch.
    patterns.push_back(std::vector<TypeParam>(text.begin(), text.end()));
    std::shuffle(patterns.begin(), patterns.end(), rng);
    expect_batches_match_single_queries<TypeParam>(FMIndex<TypeParam>(text), patterns);
}

// Periodic texts: long common prefixes, deep LF walks and long runs of
// overlapping occurrences.
TYPED_TEST(FMIndexTest, PeriodicTextsMatchNaiveModel) {
    std::mt19937_64 rng(7);
    for (const std::size_t length : {33, 64, 100, 500}) {
        const auto alphabet =
            naive::random_alphabet<TypeParam>(rng, 8, naive::largest_value_for<TypeParam>(length + 1));
        for (const std::size_t period : {1, 2, 3, 7}) {
            SCOPED_TRACE(::testing::Message() << "period " << period << " length " << length);
            const auto block = naive::random_text<TypeParam>(rng, period, alphabet);
            std::vector<TypeParam> text(length);
            // The text repeats block every period Elements. The patterns include the text itself
            // and the empty pattern.
            for (std::size_t i = 0; i < length; ++i) text[i] = block[i % period];
            std::vector<std::vector<TypeParam>> patterns{text, {}};
            for (int i = 0; i < 20; ++i) patterns.push_back(naive::random_pattern<TypeParam>(rng, text, alphabet));
            expect_matches_model<TypeParam>(text, patterns);
        }
    }
}

// A text that repeats one block many times (logs, duplicated documents):
// every LF walk still meets a sample within 31 steps, and the answers hold.
TYPED_TEST(FMIndexTest, WalksAreBoundedOnRepeatedBlocks) {
    std::mt19937_64 rng(11);
    const auto alphabet = naive::random_alphabet<TypeParam>(rng, 4, naive::largest_value_for<TypeParam>(100000));
    for (const std::size_t copies : {32, 64}) {
        SCOPED_TRACE(::testing::Message() << copies << " copies");
        const auto block = naive::random_text<TypeParam>(rng, 1000, alphabet);
        std::vector<TypeParam> text;
        // The same 1000-Element block is repeated copies times, so most suffixes share long
        // prefixes with those in other copies.
        for (std::size_t c = 0; c < copies; ++c) text.insert(text.end(), block.begin(), block.end());
        const FMIndex<TypeParam> index(text);
        const BaseFMIndex<TypeParam>& base = index.base();

        std::uint64_t longest_walk = 0;
        // The walk from every row stops at its first sampled row. The callback keeps the largest
        // step count, which must stay below SA_SAMPLING_RATE.
        base.walk_to_samples({0, base.len()}, BaseFMIndex<TypeParam>::Stop::at_samples,
                             [&](std::uint64_t, const auto& end) { longest_walk = std::max(longest_walk, end.steps); });
        EXPECT_LT(longest_walk, SA_SAMPLING_RATE);

        // A 10-Element piece of the block recurs in every copy, so locate must return at least
        // copies positions.
        const std::vector<TypeParam> pattern(block.begin() + 100, block.begin() + 110);
        Positions located = unwrap(index.locate(pattern));
        std::sort(located.begin(), located.end());
        EXPECT_EQ(located, naive::occurrences<TypeParam>(text, pattern));
    }
}

// The Elements text[start], text[start + step], ..., `count` of them.
template <class Element>
std::vector<Element> naive_slice(std::span<const Element> text, std::int64_t start, std::int64_t step,
                                 std::uint64_t count) {
    std::vector<Element> elements;
    // Signed arithmetic, so a negative step walks backwards from start.
    for (std::uint64_t k = 0; k < count; ++k) elements.push_back(text[start + static_cast<std::int64_t>(k) * step]);
    return elements;
}

// The number of Elements a slice from `start` by `step` (start < n) can take
// before it leaves a text of n.
std::uint64_t slice_room(std::uint64_t n, std::uint64_t start, std::int64_t step) {
    // Forward steps fit (n - 1 - start) / step + 1 positions, backward ones start / |step| + 1.
    // For n = 10 and start 3, step 4 gives 2 (3, 7) and step -2 gives 2 (3, 1).
    return (step > 0 ? n - 1 - start : start) / static_cast<std::uint64_t>(step > 0 ? step : -step) + 1;
}

// Slices in both directions against the text: random ones (steps from -100
// to 100, starts anywhere, counts up to the end of the text), and ones from
// either side of the sampled positions and either end that run to the other
// end, with one Element too many refused.
TYPED_TEST(FMIndexTest, SlicesMatchTheText) {
    std::mt19937_64 rng(2718);
    for (const std::size_t alphabet_size : {std::size_t{2}, std::size_t{200}}) {
        for (const std::size_t length : {0, 1, 2, 31, 32, 33, 65, 700, 3001}) {
            SCOPED_TRACE(::testing::Message() << "alphabet " << alphabet_size << " length " << length);
            const auto alphabet =
                naive::random_alphabet<TypeParam>(rng, alphabet_size, naive::largest_value_for<TypeParam>(length + 1));
            const auto text = naive::random_text<TypeParam>(rng, length, alphabet);
            const std::span<const TypeParam> view(text);
            const FMIndex<TypeParam> index(view);
            const std::uint64_t n = length;
            const auto expect_slice = [&](std::uint64_t start, std::int64_t step, std::uint64_t count) {
                EXPECT_EQ(unwrap(index.slice(start, step, count)),
                          naive_slice(view, static_cast<std::int64_t>(start), step, count))
                    << "start " << start << " step " << step << " count " << count;
            };
            // A slice may start at n only if it takes nothing; a step of 0 is refused.
            EXPECT_TRUE(unwrap(index.slice(n, 1, 0)).empty());
            EXPECT_EQ(index.slice(n, 1, 1).error(), index_out_of_bounds);
            EXPECT_EQ(index.slice(0, 0, 1).error(), index_out_of_bounds);
            // The rest needs at least one valid start.
            if (n == 0) continue;

            // Draws from -100 to 99, then shifts 0 and above up by one. Steps run from -100 to -1
            // and from 1 to 100, never 0.
            std::uniform_int_distribution<std::int64_t> any_step(-100, 99);
            std::uniform_int_distribution<std::uint64_t> any_start(0, n - 1);
            for (int i = 0; i < 400; ++i) {
                std::int64_t step = any_step(rng);
                if (step >= 0) ++step;
                const std::uint64_t start = any_start(rng);
                const std::uint64_t room = slice_room(n, start, step);
                // A quarter of the slices take all the room they have, reaching the text's end.
                const std::uint64_t count =
                    rng() % 4 == 0 ? room : std::uniform_int_distribution<std::uint64_t>(0, room)(rng);
                expect_slice(start, step, count);
                // One Element past the room always leaves the text and must be refused.
                EXPECT_EQ(index.slice(start, step, room + 1).error(), index_out_of_bounds);
            }
            for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{31}, std::uint64_t{32},
                                              std::uint64_t{33}, n / 2, n - 1, n - 2, n - 32, n - 33}) {
                // For short texts, n - 2, n - 32 and n - 33 wrap around as unsigned values and are
                // skipped here; n = 1 makes n - 2 huge.
                if (start >= n) continue;
                for (const std::int64_t step : {1, 2, 31, 32, 33, 64, 100, 1000}) {
                    expect_slice(start, step, slice_room(n, start, step));
                    expect_slice(start, -step, slice_room(n, start, -step));
                }
            }
        }
    }
}

// The default store, counting the BWT reads that LF walks make: one per step.
std::uint64_t bwt_reads = 0;

// A store for BaseFMIndex that adds one per requested index to bwt_reads before reading the leaves
// as the wavelet matrix does.
template <std::unsigned_integral Element>
class CountingStore : public HuffmanWaveletMatrix<Element> {
public:
    using HuffmanWaveletMatrix<Element>::HuffmanWaveletMatrix;
    void access_leaves_with_rank(std::span<const std::uint64_t> indexes,
                                 std::span<std::pair<std::uint64_t, std::uint64_t>> out) const {
        bwt_reads += indexes.size();
        HuffmanWaveletMatrix<Element>::access_leaves_with_rank(indexes, out);
    }
    // The tests build it and never load it.
    static Result<CountingStore> load(ArchiveReader&) { return index_out_of_bounds; }
};

// Positions a stride apart are each read from the sampled position above
// them, in at most 32 LF steps, however far apart they lie; close ones share
// their walks and cost the stretch they span. Counted in BWT reads.
TYPED_TEST(FMIndexTest, StridedReadsCostAtMost32StepsPerPositionAndNoMoreThanTheirSpan) {
    std::mt19937_64 rng(32);
    const auto alphabet = naive::random_alphabet<TypeParam>(rng, 50, naive::largest_value_for<TypeParam>(20000));
    const auto text = naive::random_text<TypeParam>(rng, 20000, alphabet);
    // The base is built straight from the text with this store, so every BWT read it makes goes
    // through the counter.
    const BaseFMIndex<TypeParam, CountingStore<TypeParam>> base(TextWithSentinel<TypeParam>{text});
    for (const std::uint64_t stride : {1, 2, 7, 31, 32, 33, 64, 100, 1000, 19999}) {
        for (const std::uint64_t first : {0, 1, 31, 32, 33, 5000, 19967, 19999}) {
            // Positions first, first + stride, ... that fit in the text. For first 0 and stride
            // 19999 that is 19999 / 19999 + 1 = 2.
            const std::uint64_t room = (text.size() - 1 - first) / stride + 1;
            for (const std::uint64_t count : {std::uint64_t{1}, std::min<std::uint64_t>(room, 3), room}) {
                SCOPED_TRACE(::testing::Message() << "first " << first << " stride " << stride << " count " << count);
                // Each position in the stride must be reported exactly once.
                std::vector<int> times_read(count, 0);
                // bwt_reads is global, so it must be cleared before every call or earlier reads
                // would count.
                bwt_reads = 0;
                base.read_strided(first, stride, count, [&](std::uint64_t position, Symbol<TypeParam> symbol) {
                    ASSERT_EQ((position - first) % stride, 0u);
                    const std::uint64_t k = (position - first) / stride;
                    ASSERT_LT(k, count);
                    ++times_read[k];
                    EXPECT_EQ(symbol, Symbol<TypeParam>::element(text[position]));
                });
                EXPECT_EQ(times_read, std::vector<int>(count, 1));
                // The bound is the smaller of SA_SAMPLING_RATE reads per position and the span
                // plus SA_SAMPLING_RATE - 1. With a rate of 32 and stride 1000, count 20 gives
                // min(640, 19032) = 640; stride 1 over the whole text gives 20031.
                const std::uint64_t span = (count - 1) * stride + 1;
                EXPECT_LE(bwt_reads, std::min(SA_SAMPLING_RATE * count, span + SA_SAMPLING_RATE - 1));
            }
        }
    }
}

// An alphabet of 70,000 code points, each occurring a few times: the BWT's
// matrix numbers its leaves in Symbol order and keeps no C table, so every
// first row and LF step comes from the leaves' runs.
TEST(FMIndexLargeAlphabetTest, FirstRowsFromLeavesInSymbolOrder) {
    using Sym = Symbol<std::uint32_t>;
    std::mt19937_64 rng(70000);
    std::vector<std::uint32_t> alphabet(70000);
    // Values lie 3 apart, so ones in between, such as 0x4E01, never occur.
    for (std::uint32_t i = 0; i < alphabet.size(); ++i) alphabet[i] = 0x4E00 + 3 * i;
    std::vector<std::uint32_t> text = alphabet;
    // 30000 more Elements drawn from the first 1000 values, so those repeat while the rest occur
    // once.
    for (int i = 0; i < 30000; ++i) text.push_back(alphabet[rng() % 1000]);
    std::shuffle(text.begin(), text.end(), rng);
    const FMIndex<std::uint32_t> index{std::span<const std::uint32_t>(text)};
    const BaseFMIndex<std::uint32_t>& base = index.base();
    // The rest of the test only covers the path where first rows and LF steps come from leaves in
    // Symbol order.
    ASSERT_TRUE(base.bwt().leaves_in_symbol_order());

    const std::vector<Sym> symbols = naive::concatenate<std::uint32_t>(text);
    const std::vector<std::uint64_t> sa = naive::suffix_array<std::uint32_t>(symbols);
    const std::uint64_t len = symbols.size();
    std::vector<std::uint64_t> row_of(len);
    for (std::uint64_t r = 0; r < len; ++r) row_of[sa[r]] = r;
    for (std::uint64_t r = 0; r < len; ++r) {
        if (r == 0 || symbols[sa[r]] != symbols[sa[r - 1]]) {
            ASSERT_EQ(base.c_table(symbols[sa[r]]), std::optional<std::uint64_t>{r});
        }
        ASSERT_EQ(unwrap(base.lf_mapping(r)), row_of[(sa[r] + len - 1) % len]) << "row " << r;
    }
    // A value between two alphabet entries has no first row.
    EXPECT_EQ(base.c_table(Sym::element(0x4E01)), std::nullopt);
    EXPECT_EQ(base.locate_rows({0, len}), sa);
    EXPECT_EQ(unwrap(index.values()), text);
    // A substring from the middle of the text, read back through LF walks over the large alphabet.
    EXPECT_EQ(unwrap(index.substring(500, 600)), std::vector<std::uint32_t>(text.begin() + 500, text.begin() + 600));
    for (int i = 0; i < 200; ++i) {
        const auto pattern = naive::random_pattern<std::uint32_t>(rng, text, alphabet);
        Positions located = unwrap(index.locate(pattern));
        std::sort(located.begin(), located.end());
        EXPECT_EQ(located, naive::occurrences<std::uint32_t>(text, pattern));
    }
}

}  // namespace
}  // namespace textrove
