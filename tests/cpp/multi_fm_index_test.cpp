/*
 * Tests MultiFMIndex for 8-, 16- and 32-bit Elements. Small fixed document lists are checked
 * against hand-worked row layouts and query tables. Random lists are checked against
 * NaiveMultiIndex, which joins the documents with one sentinel after each, sorts the suffixes by
 * comparison and maps positions back to documents. Every fixture is built the same way: strings
 * become Element vectors through documents_of, and build passes them to the index as spans.
 * expect_matches_model compares every row, every single-pattern query and the batch forms with
 * that model. Further tests cover the storage width of joined documents and the length of LF walks
 * on repetitive text.
 */
#include "index/multi_fm_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "naive_model.hpp"

namespace textrove {

// Found by argument-dependent lookup, so it lives in DocOffset's namespace.
std::ostream& operator<<(std::ostream& out, const DocOffset& hit) {
    // GoogleTest prints DocOffset values through this when an EXPECT_EQ on them fails, so a
    // mismatch shows as (doc, offset).
    return out << "(" << hit.doc << ", " << hit.offset << ")";
}

namespace {

using namespace std::string_view_literals;
using naive::unwrap;
using Docs = std::vector<std::uint64_t>;
using Counts = std::map<std::uint64_t, std::uint64_t>;
using Offsets = std::map<std::uint64_t, std::vector<std::uint64_t>>;

template <class Element>
using Documents = std::vector<std::vector<Element>>;

// Converts each string byte by byte. Characters keep their raw byte values, so "\0" is a real
// element 0 and is not a sentinel.
template <class Element>
Documents<Element> documents_of(std::span<const std::string_view> texts) {
    Documents<Element> documents;
    for (const std::string_view text : texts) documents.push_back(naive::elements<Element>(text));
    return documents;
}

template <class Element>
MultiFMIndex<Element> build(const Documents<Element>& documents) {
    // Each inner vector converts to a span, so the index sees views of storage that `documents`
    // keeps alive during construction.
    const std::vector<std::span<const Element>> views(documents.begin(), documents.end());
    return MultiFMIndex<Element>(views);
}

template <class Element>
class MultiFMIndexTest : public ::testing::Test {};

using ElementTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(MultiFMIndexTest, ElementTypes);

// The lengths are 12, 13 and 11, so the joined text is 36 elements plus 3 sentinels, 39 Symbols in
// all.
constexpr std::string_view three_documents[] = {"abcabcabcabc", "xxabcabcxxabc", "abcababcabc"};

// Pins the exact row layout of the three documents so that a change in sentinel ordering or
// sampling shows up as a concrete row number.
TYPED_TEST(MultiFMIndexTest, ThreeDocumentsStructure) {
    const auto documents = documents_of<TypeParam>(three_documents);
    const auto index = build(documents);
    const BaseFMIndex<TypeParam>& base = index.base();

    EXPECT_EQ(index.doc_count(), 3u);
    EXPECT_EQ((std::vector{index.doc_length(0), index.doc_length(1), index.doc_length(2)}),
              (std::vector<std::uint64_t>{12, 13, 11}));
    ASSERT_EQ(base.len(), 39u);
    // Row 0 is position 38, the last Symbol of the joined text.
    EXPECT_EQ(unwrap(base.locate_row(0)), 38u);

    // The document starts are exactly the rows whose BWT symbol is a sentinel.
    const auto bwt = base.bwt().values();
    std::vector<std::uint64_t> sentinel_rows;
    for (std::uint64_t r = 0; r < bwt.size(); ++r) {
        if (bwt[r].is_sentinel()) sentinel_rows.push_back(r);
    }
    // One sentinel row per document. A sentinel precedes a suffix only where that suffix begins a
    // document.
    EXPECT_EQ(sentinel_rows, (std::vector<std::uint64_t>{7, 11, 38}));
    // Rows 7, 11 and 38 belong to documents 2, 0 and 1. The row order follows the documents'
    // texts, not their list order.
    EXPECT_EQ(unwrap(index.doc_offset(7)), (DocOffset{2, 0}));
    EXPECT_EQ(unwrap(index.doc_offset(11)), (DocOffset{0, 0}));
    EXPECT_EQ(unwrap(index.doc_offset(38)), (DocOffset{1, 0}));
    // Row 0 holds the final sentinel; row 32 a sampled position.
    EXPECT_EQ(unwrap(index.doc_offset(0)), (DocOffset{2, 11}));
    EXPECT_EQ(unwrap(index.doc_offset(32)), (DocOffset{0, 2}));

    const RowRange abc = unwrap(base.range_search(naive::symbols<TypeParam>("abc")));
    // The range holds 10 rows: 4 occurrences in document 0, 3 in document 1 and 3 in document 2.
    ASSERT_EQ(abc, (RowRange{4, 14}));
    // Listed in row order, so rows 7 and 11 (the fourth and eighth entries) are the document
    // starts (2, 0) and (0, 0) seen above.
    const std::vector<DocOffset> expected{{2, 8}, {1, 10}, {0, 9}, {2, 0}, {2, 5},
                                          {0, 6}, {0, 3},  {0, 0}, {1, 2}, {1, 5}};
    std::vector<DocOffset> resolved;
    for (std::uint64_t row = abc.start; row < abc.end; ++row) resolved.push_back(unwrap(index.doc_offset(row)));
    EXPECT_EQ(resolved, expected);

    // values() reconstructs every document from the index alone.
    EXPECT_EQ(unwrap(index.values()), documents);
}

TYPED_TEST(MultiFMIndexTest, EmptyDocumentsAroundOneElement) {
    const std::string_view texts[] = {"", "a", ""};
    const auto documents = documents_of<TypeParam>(texts);
    const auto index = build(documents);
    ASSERT_EQ(index.base().len(), 4u);
    // The joined text is sentinel, a, sentinel, sentinel. Shorter sentinel runs sort first, which
    // gives rows at positions 3, 2, 0, 1.
    const std::vector<std::uint64_t> sa{3, 2, 0, 1};
    // Row 1 is position 2, the sentinel after "a". Its offset, 1, equals document 1's length, the
    // same rule as offset 11 in the three-document test.
    const std::vector<DocOffset> expected{{2, 0}, {1, 1}, {0, 0}, {1, 0}};
    for (std::uint64_t row = 0; row < 4; ++row) {
        EXPECT_EQ(unwrap(index.base().locate_row(row)), sa[row]);
        EXPECT_EQ(unwrap(index.doc_offset(row)), expected[row]) << "row " << row;
    }
    EXPECT_EQ(unwrap(index.values()), documents);
}

TYPED_TEST(MultiFMIndexTest, EmptyList) {
    const auto index = build(Documents<TypeParam>{});
    EXPECT_EQ(index.doc_count(), 0u);
    EXPECT_EQ(index.base().len(), 0u);
    EXPECT_EQ(index.base().sample_count(), 0u);
    EXPECT_TRUE(unwrap(index.values()).empty());
    // With no documents, asking for document 0 must fail with index_out_of_bounds rather than
    // return an empty document.
    EXPECT_EQ(index.document(0).error(), index_out_of_bounds);
}

// One row of the query table. counts and count_all are derived from `locate`, so each case states
// its occurrences only once.
struct QueryCase {
    std::vector<std::string_view> documents;
    std::string_view pattern;
    Offsets locate;  // within a document, in suffix-array row order
    // True only when some document equals the pattern as a whole, which the empty pattern meets
    // exactly when a document is empty.
    bool contains;
    // Documents that begin with the pattern, listed in the row order of their matches at offset 0.
    Docs starts_with;  // in row order
    // Documents that end with the pattern, listed in the row order of the pattern followed by that
    // document's sentinel.
    Docs ends_with;    // in row order
};

// Worked case: the empty pattern over {"aaa", "", "ba"} counts 4, 1 and 3 positions, one per
// element plus the sentinel. ends_with is {2, 0, 1} because the sentinel suffixes sort as position
// 7, then 3, then 4.
const QueryCase query_cases[] = {
    {{three_documents, three_documents + 3},
     "abc",
     {{0, {9, 6, 3, 0}}, {1, {10, 2, 5}}, {2, {8, 0, 5}}},
     false,
     {2, 0},
     {2, 1, 0}},
    {{three_documents, three_documents + 3},
     "ab",
     {{0, {9, 6, 3, 0}}, {1, {10, 2, 5}}, {2, {3, 8, 0, 5}}},
     false,
     {2, 0},
     {}},
    {{three_documents, three_documents + 3}, "x", {{1, {9, 1, 8, 0}}}, false, {1}, {}},
    {{three_documents, three_documents + 3}, "abcabcabcabc", {{0, {0}}}, true, {0}, {0}},
    {{three_documents, three_documents + 3}, "abcabcabcabcabc", {}, false, {}, {}},
    {{three_documents, three_documents + 3}, "zz", {}, false, {}, {}},
    {{three_documents, three_documents + 3}, "az", {}, false, {}, {}},
    {{"aaa", "", "ba"}, "aa", {{0, {1, 0}}}, false, {0}, {0}},
    {{"aaa", "", "ba"}, "a", {{0, {2, 1, 0}}, {2, {1}}}, false, {0}, {2, 0}},
    {{"aaa", "", "ba"}, "ba", {{2, {0}}}, true, {2}, {2}},
    {{"aaa", "", "ba"}, "b", {{2, {0}}}, false, {2}, {}},
    {{"aaa", "", "ba"}, "", {{0, {3, 2, 1, 0}}, {1, {0}}, {2, {2, 1, 0}}}, true, {1, 0, 2}, {2, 0, 1}},
    {{"", "a", ""}, "", {{0, {0}}, {1, {1, 0}}, {2, {0}}}, true, {2, 0, 1}, {2, 1, 0}},
    {{"", "a", ""}, "a", {{1, {0}}}, true, {1}, {1}},
    {{"a", "a"}, "a", {{1, {0}}, {0, {0}}}, true, {1, 0}, {1, 0}},
    {{"\0a"sv, "a"}, "a", {{0, {1}}, {1, {0}}}, true, {1}, {1, 0}},
    {{"\0a"sv, "a"}, "\0"sv, {{0, {0}}}, false, {0}, {}},
    {{"\0a"sv, "a"}, "\0a"sv, {{0, {0}}}, true, {0}, {0}},
    {{}, "", {}, false, {}, {}},
    {{}, "a", {}, false, {}, {}},
};

TYPED_TEST(MultiFMIndexTest, Queries) {
    for (const QueryCase& c : query_cases) {
        // Each case runs in a loop, so the trace names the case that a failing expectation belongs
        // to.
        SCOPED_TRACE(::testing::Message() << c.documents.size() << " documents, pattern \"" << c.pattern << "\"");
        const auto documents = documents_of<TypeParam>(c.documents);
        const auto pattern = naive::elements<TypeParam>(c.pattern);
        const auto index = build(documents);
        Counts counts;
        std::uint64_t total = 0;
        for (const auto& [doc, offsets] : c.locate) {
            counts[doc] = offsets.size();
            total += offsets.size();
        }
        EXPECT_EQ(unwrap(index.count(pattern)), counts);
        EXPECT_EQ(unwrap(index.count_all(pattern)), total);
        EXPECT_EQ(unwrap(index.locate(pattern)), c.locate);
        EXPECT_EQ(unwrap(index.contains(pattern)), c.contains);
        EXPECT_EQ(unwrap(index.starts_with(pattern)), c.starts_with);
        EXPECT_EQ(unwrap(index.ends_with(pattern)), c.ends_with);
        // Queries must not disturb what the index reads back.
        EXPECT_EQ(unwrap(index.values()), documents);
    }
}

TYPED_TEST(MultiFMIndexTest, ThreeDocumentsEmptyPattern) {
    const auto documents = documents_of<TypeParam>(three_documents);
    const auto index = build(documents);
    const std::vector<TypeParam> empty;
    // The empty pattern matches at every offset up to and including each sentinel: 12+1, 13+1 and
    // 11+1, 39 in total.
    EXPECT_EQ(unwrap(index.count(empty)), (Counts{{0, 13}, {1, 14}, {2, 12}}));
    EXPECT_EQ(unwrap(index.count_all(empty)), 39u);
    // None of the three documents is empty, so no document equals the empty pattern.
    EXPECT_FALSE(unwrap(index.contains(empty)));
    EXPECT_EQ(unwrap(index.starts_with(empty)), (Docs{2, 0, 1}));
    EXPECT_EQ(unwrap(index.ends_with(empty)), (Docs{2, 1, 0}));
    Offsets located = unwrap(index.locate(empty));
    ASSERT_EQ(located.size(), 3u);
    for (auto& [doc, offsets] : located) {
        // locate returns offsets in row order, so they are sorted before being compared with
        // 0..length.
        std::sort(offsets.begin(), offsets.end());
        std::vector<std::uint64_t> every_offset(documents[doc].size() + 1);
        for (std::uint64_t o = 0; o < every_offset.size(); ++o) every_offset[o] = o;
        EXPECT_EQ(offsets, every_offset) << "document " << doc;
    }
}

// The naive index over a list of documents: the concatenated text, its
// suffix array and each document's first position.
template <class Element>
struct NaiveMultiIndex {
    // Each start advances by the document length plus its sentinel, so starts strictly increase
    // even for empty documents. upper_bound in doc_offset_of relies on this.
    explicit NaiveMultiIndex(const Documents<Element>& documents)
        : text(naive::concatenate<Element>(documents)), sa(naive::suffix_array<Element>(text)) {
        std::uint64_t start = 0;
        for (const auto& document : documents) {
            starts.push_back(start);
            start += document.size() + 1;
        }
    }

    // For starts {0, 13, 27}, position 26 gives upper_bound at 27, so doc 1 and offset 13, which
    // is document 1's sentinel.
    DocOffset doc_offset_of(std::uint64_t position) const {
        const auto after = std::upper_bound(starts.begin(), starts.end(), position);
        const std::uint64_t doc = static_cast<std::uint64_t>(after - starts.begin()) - 1;
        return {doc, position - starts[doc]};
    }

    // True only for the first position of a document, including an empty document whose first
    // position is its sentinel.
    bool is_doc_start(std::uint64_t position) const {
        return std::binary_search(starts.begin(), starts.end(), position);
    }

    std::vector<std::uint64_t> rows_starting_with(std::span<const Symbol<Element>> pattern) const {
        return naive::rows_starting_with<Element>(text, sa, pattern);
    }

    std::vector<Symbol<Element>> text;
    std::vector<std::uint64_t> sa;
    std::vector<std::uint64_t> starts;
};

// Checks every row, read-back and query of the index over `documents` against brute-force answers.
// Each pattern's answers are checked both in row order and sorted.
template <class Element>
void expect_matches_model(const Documents<Element>& documents, std::span<const std::vector<Element>> patterns) {
    using Sym = Symbol<Element>;
    const auto index = build(documents);
    const NaiveMultiIndex<Element> model(documents);

    EXPECT_EQ(index.doc_count(), documents.size());
    ASSERT_EQ(index.base().len(), model.text.size());
    ASSERT_EQ(unwrap(index.values()), documents);
    for (std::uint64_t d = 0; d < documents.size(); ++d) EXPECT_EQ(unwrap(index.document(d)), documents[d]) << d;
    // One past the last document is the first invalid number.
    EXPECT_EQ(index.document(documents.size()).error(), index_out_of_bounds);
    std::vector<DocOffset> hits;
    for (std::uint64_t r = 0; r < model.sa.size(); ++r) {
        hits.push_back(model.doc_offset_of(model.sa[r]));
        EXPECT_EQ(unwrap(index.doc_offset(r)), hits.back()) << "row " << r;
        EXPECT_EQ(unwrap(index.base().locate_row(r)), model.sa[r]) << "row " << r;
    }
    // All rows at once, by the sweep that replaces the walks for a large range.
    EXPECT_EQ(index.doc_offsets({0, model.sa.size()}), hits);

    for (const std::vector<Element>& pattern : patterns) {
        SCOPED_TRACE(::testing::Message() << "pattern length " << pattern.size());
        // Per-document scans: counts, sorted offsets and document sets.
        Counts counts;
        Offsets sorted_offsets;
        bool contained = false;
        Docs starting;
        Docs ending;
        for (std::uint64_t d = 0; d < documents.size(); ++d) {
            const std::span<const Element> document = documents[d];
            const auto positions = naive::occurrences<Element>(document, pattern);
            if (!positions.empty()) {
                counts[d] = positions.size();
                sorted_offsets[d] = positions;
            }
            // Whole-document equality, the same rule that `contains` follows.
            contained = contained || std::ranges::equal(document, pattern);
            if (naive::starts_with<Element>(document, pattern)) starting.push_back(d);
            if (naive::ends_with<Element>(document, pattern)) ending.push_back(d);
        }

        // The sorted suffixes: exact row orders.
        const std::vector<Sym> pattern_symbols = naive::concatenate<Element>(pattern);
        // Drops the sentinel that concatenate appends, leaving the bare pattern, which matches
        // anywhere, including across a document's end only up to its sentinel.
        const std::span<const Sym> unanchored(pattern_symbols.data(), pattern.size());
        const std::vector<std::uint64_t> rows = model.rows_starting_with(unanchored);
        Offsets offsets_in_row_order;
        Docs starting_in_row_order;
        for (const std::uint64_t r : rows) {
            const DocOffset hit = model.doc_offset_of(model.sa[r]);
            offsets_in_row_order[hit.doc].push_back(hit.offset);
            // A match at a document start counts for starts_with, and its position in row order
            // fixes the expected order.
            if (model.is_doc_start(model.sa[r])) starting_in_row_order.push_back(hit.doc);
        }
        Docs ending_in_row_order;
        // The pattern plus the sentinel matches only where a document ends with the pattern, and
        // each such row is one document.
        for (const std::uint64_t r : model.rows_starting_with(pattern_symbols)) {
            ending_in_row_order.push_back(model.doc_offset_of(model.sa[r]).doc);
        }

        EXPECT_EQ(unwrap(index.count(pattern)), counts);
        EXPECT_EQ(unwrap(index.count_all(pattern)), rows.size());
        Offsets located = unwrap(index.locate(pattern));
        EXPECT_EQ(located, offsets_in_row_order);
        // Sorting turns the row-order answer into the ascending offsets of the per-document scan.
        for (auto& [doc, offsets] : located) std::sort(offsets.begin(), offsets.end());
        EXPECT_EQ(located, sorted_offsets);
        EXPECT_EQ(unwrap(index.contains(pattern)), contained);

        Docs starts = unwrap(index.starts_with(pattern));
        EXPECT_EQ(starts, starting_in_row_order);
        // Sorted, the documents must equal those from the direct prefix test on each document.
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, starting);
        Docs ends = unwrap(index.ends_with(pattern));
        EXPECT_EQ(ends, ending_in_row_order);
        std::sort(ends.begin(), ends.end());
        EXPECT_EQ(ends, ending);
    }

    // The batch forms answer each pattern as the single forms do.
    const std::vector<std::span<const Element>> views(patterns.begin(), patterns.end());
    // Each batch answer must line up index by index with the patterns and agree with the
    // single-pattern call.
    const std::vector<std::uint64_t> counts = index.count_all_many(views);
    const std::vector<bool> found = index.contains_many(views);
    const auto located = index.locate_many(views);
    ASSERT_EQ(counts.size(), patterns.size());
    ASSERT_EQ(found.size(), patterns.size());
    ASSERT_EQ(located.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_EQ(counts[i], unwrap(index.count_all(patterns[i]))) << "pattern " << i;
        EXPECT_EQ(found[i], unwrap(index.contains(patterns[i]))) << "pattern " << i;
        EXPECT_EQ(located[i], unwrap(index.locate(patterns[i]))) << "pattern " << i;
    }
}

struct Shape {
    std::size_t documents;
    std::size_t max_length;
};

// Few and many documents, empty ones, ones longer than the sampling interval,
// and one set of a few thousand Symbols.
constexpr Shape shapes[] = {{1, 0}, {1, 1}, {3, 0}, {2, 5}, {5, 12}, {20, 4}, {4, 40}, {6, 100}, {3, 200}, {40, 120}};

TYPED_TEST(MultiFMIndexTest, RandomDocumentsMatchNaiveModel) {
    // A fixed seed makes every drawn case repeat on each run.
    std::mt19937_64 rng(20240612);
    for (const std::size_t alphabet_size : {std::size_t{2}, std::size_t{3}, std::size_t{200}}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(::testing::Message() << "alphabet " << alphabet_size << ", " << shape.documents
                                              << " documents up to " << shape.max_length);
            const auto alphabet = naive::random_alphabet<TypeParam>(
                rng, alphabet_size, naive::largest_value_for<TypeParam>(shape.documents * (shape.max_length + 1)));
            std::uniform_int_distribution<std::size_t> length_of(0, shape.max_length);
            Documents<TypeParam> documents;
            for (std::size_t d = 0; d < shape.documents; ++d) {
                documents.push_back(naive::random_text<TypeParam>(rng, length_of(rng), alphabet));
            }
            // Each document as a whole, then random pieces of random documents.
            Documents<TypeParam> patterns(documents.begin(), documents.end());
            // Whole documents exercise contains and the start and end matches, and the empty
            // pattern matches every position.
            patterns.emplace_back();
            // Needs at least one document, which every shape has.
            std::uniform_int_distribution<std::size_t> document_of(0, documents.size() - 1);
            for (int i = 0; i < 30; ++i) {
                patterns.push_back(naive::random_pattern<TypeParam>(rng, documents[document_of(rng)], alphabet));
            }
            expect_matches_model<TypeParam>(documents, patterns);
        }
    }
}

// Documents are joined in the narrowest storage their distinct Elements'
// ranks fit (the values themselves past 2^21, or where ranks save nothing:
// 200,000 values drawn 100,000 times give more than 65,536 distinct ones),
// read back as the same Symbols, and indexed alike.
TEST(JoinedDocuments, StoreRanksWhereNarrower) {
    std::mt19937_64 rng(13);
    // A templated lambda, so each call picks its Element type from `largest`.
    const auto check = [&]<class Element>(std::size_t alphabet_size, Element largest, std::size_t stored_bytes) {
        SCOPED_TRACE(::testing::Message() << sizeof(Element) << "-byte Elements, alphabet " << alphabet_size
                                          << " up to " << std::uint64_t{largest});
        const auto alphabet = naive::random_alphabet<Element>(rng, alphabet_size, largest);
        Documents<Element> documents;
        // Total 102001 elements plus 4 sentinels. The empty document still contributes its
        // sentinel.
        for (const std::size_t length : {0, 2000, 1, 100000}) {
            documents.push_back(naive::random_text<Element>(rng, length, alphabet));
        }
        std::vector<Symbol<Element>> expected;
        for (const auto& document : documents) {
            for (const Element element : document) expected.push_back(Symbol<Element>::element(element));
            expected.push_back(Symbol<Element>::sentinel());
        }
        // The first callable hands each document to `consume`. The second receives the joined
        // Symbols in whichever storage width was chosen.
        with_joined_documents<Element>(
            [&](auto consume) {
                for (const auto& document : documents) consume(std::span<const Element>(document));
            },
            [&](auto& joined) {
                // The width of one stored item shows which storage was chosen.
                EXPECT_EQ(sizeof(*joined.data()), stored_bytes);
                ASSERT_EQ(joined.size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(joined[i], expected[i]) << i;
                // The index frees them once it has read them.
                const MultiFMIndex<Element> index(std::move(joined));
                // Constructing the index from the moved joined Symbols leaves the source with no
                // entries.
                EXPECT_EQ(joined.size(), 0u);
                EXPECT_EQ(unwrap(index.values()), documents);
            });
    };
    check(200, std::uint8_t{0xff}, 1);
    // Three distinct 16-bit values have ranks that fit one byte, so 16-bit elements are stored in
    // one byte.
    check(3, std::uint16_t{0xffff}, 1);
    check(300, std::uint16_t{0xffff}, 2);
    check(3, std::uint32_t{0x10FFFF}, 1);
    check(300, std::uint32_t{0x10FFFF}, 2);
    // 200,000 distinct values drawn over about 102,000 positions give more than 65,536 distinct
    // ranks, so neither 1 nor 2 bytes suffice.
    check(200000, std::uint32_t{0x10FFFF}, 4);
    check(5, std::uint32_t{1 << 22}, 4);  // the largest value is in the alphabet
}

// Many copies of one document: every row resolves within 31 LF steps and
// the per-document answers hold.
TYPED_TEST(MultiFMIndexTest, WalksAreBoundedOnCopiedDocuments) {
    // One hundred identical documents of 1000 'a' each give long runs of equal rows, which
    // stresses how far a row must walk to a sample.
    const Documents<TypeParam> documents(100, std::vector<TypeParam>(1000, TypeParam{'a'}));
    const auto index = build(documents);
    const BaseFMIndex<TypeParam>& base = index.base();
    std::uint64_t longest_walk = 0;
    // Walks every row to its nearest sample and keeps the largest step count reported.
    base.walk_to_samples({0, base.len()}, BaseFMIndex<TypeParam>::Stop::at_samples,
                         [&](std::uint64_t, const auto& end) { longest_walk = std::max(longest_walk, end.steps); });
    EXPECT_LT(longest_walk, SA_SAMPLING_RATE);

    // A 999-long run fits into a 1000-long document at offsets 0 and 1, so each document counts
    // 1000 - 999 + 1 = 2.
    const std::vector<TypeParam> pattern(999, TypeParam{'a'});
    Counts expected;
    for (std::uint64_t d = 0; d < documents.size(); ++d) expected[d] = 2;
    EXPECT_EQ(unwrap(index.count(pattern)), expected);
    // Reads back one document from the middle of the identical copies.
    EXPECT_EQ(unwrap(index.document(57)), documents[57]);
}

}  // namespace
}  // namespace textrove
