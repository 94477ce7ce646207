#include "suffix_sort/suffix_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "naive_reference.hpp"

namespace textrove {
namespace {

template <class Element>
using Text = std::vector<Symbol<Element>>;

// Builds a text from values; a negative value stands for the sentinel.
template <class Element>
Text<Element> make_text(std::initializer_list<long long> values) {
    Text<Element> text;
    for (const long long v : values) {
        text.push_back(v < 0 ? Symbol<Element>::sentinel() : Symbol<Element>::element(static_cast<Element>(v)));
    }
    return text;
}

template <class Element>
Symbol<Element> max_of(const Text<Element>& text) {
    return text.empty() ? Symbol<Element>::sentinel() : *std::max_element(text.begin(), text.end());
}

template <class Element>
std::vector<std::uint64_t> sa_of(const Text<Element>& text) {
    return suffix_array<Element>(text, max_of(text));
}

// Checks a suffix array without a reference: a permutation whose adjacent
// suffixes are in strictly increasing order. Cheap when common prefixes are
// short, so it suits large random texts.
template <class Element>
::testing::AssertionResult is_suffix_array(const Text<Element>& text, const std::vector<std::uint64_t>& sa) {
    const std::size_t n = text.size();
    if (sa.size() != n) return ::testing::AssertionFailure() << "size " << sa.size() << " != " << n;
    std::vector<bool> seen(n, false);
    for (const std::uint64_t p : sa) {
        if (p >= n || seen[p]) return ::testing::AssertionFailure() << "not a permutation at " << p;
        seen[p] = true;
    }
    for (std::size_t r = 1; r < n; ++r) {
        if (!std::lexicographical_compare(text.begin() + sa[r - 1], text.end(), text.begin() + sa[r], text.end())) {
            return ::testing::AssertionFailure() << "rows " << r - 1 << " and " << r << " out of order";
        }
    }
    return ::testing::AssertionSuccess();
}

// Checks a suffix array in linear time, however long the common prefixes:
// a permutation in which each two adjacent suffixes are ordered by their
// first Symbols or, where those are equal, by the ranks of the suffixes one
// position on (the empty suffix ranks lowest). Burkhardt and Kärkkäinen,
// "Fast lightweight suffix array construction and checking" (2003).
template <class Element, class Index>
::testing::AssertionResult is_suffix_array_by_ranks(const Text<Element>& text, const std::vector<Index>& sa) {
    const std::size_t n = text.size();
    if (sa.size() != n) return ::testing::AssertionFailure() << "size " << sa.size() << " != " << n;
    std::vector<std::uint64_t> rank(n + 1, 0);
    for (std::size_t r = 0; r < n; ++r) {
        if (sa[r] >= n || rank[sa[r]] != 0) return ::testing::AssertionFailure() << "not a permutation at " << r;
        rank[sa[r]] = r + 1;
    }
    for (std::size_t r = 1; r < n; ++r) {
        const std::size_t a = sa[r - 1];
        const std::size_t b = sa[r];
        if (!(text[a] < text[b] || (text[a] == text[b] && rank[a + 1] < rank[b + 1]))) {
            return ::testing::AssertionFailure() << "rows " << r - 1 << " and " << r << " out of order";
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::uint64_t> descending(std::size_t n) {
    std::vector<std::uint64_t> result(n);
    for (std::size_t i = 0; i < n; ++i) result[i] = n - 1 - i;
    return result;
}

// A random text over values [0, alphabet) with each position a sentinel
// with probability sentinel_rate.
template <class Element>
Text<Element> random_text(std::mt19937_64& rng, std::size_t n, std::uint64_t alphabet, double sentinel_rate) {
    std::uniform_int_distribution<std::uint64_t> value(0, alphabet - 1);
    std::bernoulli_distribution sentinel(sentinel_rate);
    Text<Element> text(n);
    for (auto& s : text) {
        s = sentinel(rng) ? Symbol<Element>::sentinel() : Symbol<Element>::element(static_cast<Element>(value(rng)));
    }
    return text;
}

// The largest alphabet the tests use per width. For 32 bits it stays at the
// Unicode range: the bucket tables are sized by the largest value.
template <class Element>
constexpr std::uint64_t large_alphabet() {
    if constexpr (sizeof(Element) == 4) {
        return 0x110000;
    } else {
        return std::uint64_t{std::numeric_limits<Element>::max()} + 1;
    }
}

const std::vector<std::size_t> differential_lengths = {0,  1,  2,  3,  4,  5,  8,   9,   10,  11,  16,  31,   38,  39,
                                                       40, 41, 42, 63, 64, 65, 100, 127, 128, 300, 777, 1000, 3000};

template <class Element>
class SuffixArrayTest : public ::testing::Test {};

using ElementTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(SuffixArrayTest, ElementTypes);

TYPED_TEST(SuffixArrayTest, Empty) {
    const Text<TypeParam> text;
    EXPECT_TRUE(suffix_array<TypeParam>(text, Symbol<TypeParam>::sentinel()).empty());
    EXPECT_TRUE(suffix_array<TypeParam>(text, Symbol<TypeParam>::element(7)).empty());
}

TYPED_TEST(SuffixArrayTest, Single) {
    EXPECT_EQ(sa_of(make_text<TypeParam>({5})), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(sa_of(make_text<TypeParam>({0})), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(sa_of(make_text<TypeParam>({-1})), (std::vector<std::uint64_t>{0}));
}

TYPED_TEST(SuffixArrayTest, TwoSymbols) {
    const std::vector<std::uint64_t> forward{0, 1};
    const std::vector<std::uint64_t> backward{1, 0};
    EXPECT_EQ(sa_of(make_text<TypeParam>({4, 4})), backward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({0, 0})), backward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({-1, -1})), backward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({-1, 4})), forward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({-1, 0})), forward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({4, -1})), backward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({0, -1})), backward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({1, 2})), forward);
    EXPECT_EQ(sa_of(make_text<TypeParam>({2, 1})), backward);
}

// n equal Symbols: each suffix is a prefix of the longer ones, so the order
// is [n-1, ..., 0]. Covers all four methods.
TYPED_TEST(SuffixArrayTest, EqualRuns) {
    const TypeParam top = std::numeric_limits<TypeParam>::max();
    for (std::size_t n = 0; n <= 130; ++n) {
        SCOPED_TRACE(n);
        const auto run = [&](Symbol<TypeParam> s) { return Text<TypeParam>(n, s); };
        EXPECT_EQ(sa_of(run(Symbol<TypeParam>::element(0))), descending(n));
        EXPECT_EQ(sa_of(run(Symbol<TypeParam>::element(42))), descending(n));
        EXPECT_EQ(sa_of(run(Symbol<TypeParam>::sentinel())), descending(n));
        if constexpr (sizeof(TypeParam) < 4) {
            EXPECT_EQ(sa_of(run(Symbol<TypeParam>::element(top))), descending(n));
        }
    }
    for (const std::size_t n : {1000, 4096, 10001}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(sa_of(Text<TypeParam>(n, Symbol<TypeParam>::element(3))), descending(n));
        EXPECT_EQ(sa_of(Text<TypeParam>(n, Symbol<TypeParam>::sentinel())), descending(n));
    }
}

TYPED_TEST(SuffixArrayTest, ElementZeroIsNotTheSentinel) {
    // Suffixes: 0: "0 $ 0 1", 1: "$ 0 1", 2: "0 1", 3: "1".
    EXPECT_EQ(sa_of(make_text<TypeParam>({0, -1, 0, 1})), (std::vector<std::uint64_t>{1, 0, 2, 3}));
    EXPECT_EQ(sa_of(make_text<TypeParam>({1, 0, -1})), (std::vector<std::uint64_t>{2, 1, 0}));

    // Long mixes of 0 and the sentinel (every method): all suffixes starting
    // with the sentinel precede those starting with 0, which precede the rest.
    std::mt19937_64 rng(7);
    for (const std::size_t n : {3, 9, 10, 39, 40, 41, 100, 1000}) {
        SCOPED_TRACE(n);
        auto text = random_text<TypeParam>(rng, n, 2, 0.4);
        const auto sa = sa_of(text);
        EXPECT_EQ(sa, naive::suffix_array<TypeParam>(text));
        std::size_t r = 0;
        while (r < n && text[sa[r]].is_sentinel()) ++r;
        while (r < n && !text[sa[r]].is_sentinel() && text[sa[r]].value() == 0) ++r;
        while (r < n && !text[sa[r]].is_sentinel() && text[sa[r]].value() == 1) ++r;
        EXPECT_EQ(r, n);
    }
}

TYPED_TEST(SuffixArrayTest, SentinelsCompareEqual) {
    // Suffixes: 0: "e $ e $", 1: "$ e $", 2: "e $", 3: "$".
    for (const long long e : {0, 1, 200}) {
        EXPECT_EQ(sa_of(make_text<TypeParam>({e, -1, e, -1})), (std::vector<std::uint64_t>{3, 1, 2, 0}));
    }
    // Long repetitions of "e $" (prefix doubling and SA-IS): suffixes starting
    // with the sentinel come first, shortest first.
    for (const std::size_t pairs : {5, 19, 20, 21, 64, 500}) {
        SCOPED_TRACE(pairs);
        Text<TypeParam> text;
        for (std::size_t i = 0; i < pairs; ++i) {
            text.push_back(Symbol<TypeParam>::element(9));
            text.push_back(Symbol<TypeParam>::sentinel());
        }
        const auto sa = sa_of(text);
        ASSERT_EQ(sa, naive::suffix_array<TypeParam>(text));
        for (std::size_t r = 0; r < pairs; ++r) EXPECT_EQ(sa[r], text.size() - 1 - 2 * r);
    }
}

TYPED_TEST(SuffixArrayTest, SingleTrailingSentinelComesFirst) {
    std::mt19937_64 rng(11);
    for (const std::size_t n : differential_lengths) {
        if (n == 0) continue;
        SCOPED_TRACE(n);
        auto text = random_text<TypeParam>(rng, n - 1, 4, 0.0);
        text.push_back(Symbol<TypeParam>::sentinel());
        const auto sa = sa_of(text);
        EXPECT_EQ(sa.front(), n - 1);
        EXPECT_EQ(sa, naive::suffix_array<TypeParam>(text));
    }
}

// A strictly decreasing text has no LMS position (SA-IS finishes after one
// induce); every suffix is smaller than the one before it.
TYPED_TEST(SuffixArrayTest, StrictlyDecreasing) {
    for (const std::size_t n : {2, 9, 10, 39, 40, 41, 100, 200, 255}) {
        SCOPED_TRACE(n);
        Text<TypeParam> text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(Symbol<TypeParam>::element(static_cast<TypeParam>(n - 1 - i)));
        EXPECT_EQ(sa_of(text), descending(n));
        // Ending in a sentinel instead of 0.
        text.back() = Symbol<TypeParam>::sentinel();
        EXPECT_EQ(sa_of(text), descending(n));
    }
    // Non-increasing with runs: still no LMS position.
    Text<TypeParam> runs;
    for (int v = 30; v >= 0; --v)
        runs.insert(runs.end(), 1 + v % 4, Symbol<TypeParam>::element(static_cast<TypeParam>(v)));
    EXPECT_EQ(sa_of(runs), naive::suffix_array<TypeParam>(runs));
}

TYPED_TEST(SuffixArrayTest, StrictlyIncreasing) {
    for (const std::size_t n : {9, 10, 39, 40, 41, 100, 255}) {
        SCOPED_TRACE(n);
        Text<TypeParam> text;
        for (std::size_t i = 0; i < n; ++i) text.push_back(Symbol<TypeParam>::element(static_cast<TypeParam>(i)));
        std::vector<std::uint64_t> ascending(n);
        std::iota(ascending.begin(), ascending.end(), std::uint64_t{0});
        EXPECT_EQ(sa_of(text), ascending);
    }
}

// Random texts against the naive sort: small and large alphabets, with no,
// few and many sentinels anywhere.
TYPED_TEST(SuffixArrayTest, RandomMatchesNaive) {
    std::mt19937_64 rng(12345);
    const std::uint64_t alphabets[] = {1, 2, 3, 4, 26, 256, large_alphabet<TypeParam>()};
    const double sentinel_rates[] = {0.0, 0.05, 0.5};
    for (const std::size_t n : differential_lengths) {
        for (const std::uint64_t alphabet : alphabets) {
            for (const double rate : sentinel_rates) {
                for (int round = 0; round < (n <= 128 ? 2 : 1); ++round) {
                    SCOPED_TRACE(::testing::Message() << "n=" << n << " alphabet=" << alphabet << " rate=" << rate);
                    const auto text = random_text<TypeParam>(rng, n, alphabet, rate);
                    ASSERT_EQ(sa_of(text), naive::suffix_array<TypeParam>(text));
                }
            }
        }
    }
}

// A `max` above the true maximum only widens the bucket tables.
TYPED_TEST(SuffixArrayTest, LargerMaxIsHarmless) {
    std::mt19937_64 rng(99);
    const auto big_max = Symbol<TypeParam>::element(static_cast<TypeParam>(large_alphabet<TypeParam>() - 1));
    for (const std::size_t n : differential_lengths) {
        for (const std::uint64_t alphabet : {1, 50}) {
            for (const double rate : {0.0, 0.2}) {
                SCOPED_TRACE(::testing::Message() << "n=" << n << " alphabet=" << alphabet << " rate=" << rate);
                const auto text = random_text<TypeParam>(rng, n, alphabet, rate);
                const auto expected = naive::suffix_array<TypeParam>(text);
                EXPECT_EQ(suffix_array<TypeParam>(text, big_max), expected);
                EXPECT_EQ(suffix_array<TypeParam>(text, Symbol<TypeParam>::element(100)), expected);
            }
        }
    }
    // All sentinels with an Element as max.
    EXPECT_EQ(suffix_array<TypeParam>(Text<TypeParam>(77, Symbol<TypeParam>::sentinel()), big_max), descending(77));
}

// Periodic texts have long repeats: many equal LMS substrings, so the
// reduced texts are periodic too and the recursion goes deep.
TYPED_TEST(SuffixArrayTest, PeriodicMatchesNaive) {
    std::mt19937_64 rng(2024);
    for (const std::size_t period : {1, 2, 3, 5, 7, 16, 33}) {
        for (const std::size_t n : {9, 10, 39, 40, 41, 64, 65, 200, 1001}) {
            for (const bool trailing_sentinel : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "period=" << period << " n=" << n << " sentinel=" << trailing_sentinel);
                const auto unit = random_text<TypeParam>(rng, period, 5, 0.1);
                Text<TypeParam> text;
                for (std::size_t i = 0; i < n; ++i) text.push_back(unit[i % period]);
                if (trailing_sentinel) text.back() = Symbol<TypeParam>::sentinel();
                ASSERT_EQ(sa_of(text), naive::suffix_array<TypeParam>(text));
            }
        }
    }
}

// Fibonacci and Thue–Morse words: highly repetitive, aperiodic.
TYPED_TEST(SuffixArrayTest, RepetitiveWordsMatchNaive) {
    std::vector<std::string> words;
    {
        std::string a = "a", b = "ab";
        while (b.size() < 2500) {
            std::string c = b + a;
            a = std::move(b);
            b = std::move(c);
        }
        words.push_back(b);
        std::string thue_morse = "a";
        while (thue_morse.size() < 2048) {
            std::string complement = thue_morse;
            for (char& ch : complement) ch = ch == 'a' ? 'b' : 'a';
            thue_morse += complement;
        }
        words.push_back(thue_morse);
    }
    for (const std::string& word : words) {
        for (const std::size_t n : {std::size_t{10}, std::size_t{39}, std::size_t{40}, std::size_t{41},
                                    std::size_t{100}, std::size_t{987}, word.size()}) {
            SCOPED_TRACE(::testing::Message() << "word=" << word.substr(0, 8) << " n=" << n);
            Text<TypeParam> text;
            for (std::size_t i = 0; i < n; ++i)
                text.push_back(Symbol<TypeParam>::element(static_cast<TypeParam>(word[i])));
            ASSERT_EQ(sa_of(text), naive::suffix_array<TypeParam>(text));
            text.push_back(Symbol<TypeParam>::sentinel());
            ASSERT_EQ(sa_of(text), naive::suffix_array<TypeParam>(text));
        }
    }
}

// The four methods agree across their boundaries: the prefixes of one text
// at lengths around 3, 10 and 40, and each method run directly on every
// length it can handle.
TYPED_TEST(SuffixArrayTest, MethodsAgree) {
    std::mt19937_64 rng(5);
    for (const std::uint64_t alphabet : {1, 2, 4, 256}) {
        const auto text = random_text<TypeParam>(rng, 120, alphabet, 0.1);
        for (std::size_t n = 1; n <= text.size(); ++n) {
            SCOPED_TRACE(::testing::Message() << "alphabet=" << alphabet << " n=" << n);
            const Text<TypeParam> prefix(text.begin(), text.begin() + n);
            const std::span<const Symbol<TypeParam>> view(prefix);
            const auto expected = naive::suffix_array<TypeParam>(prefix);
            EXPECT_EQ(sa_of(prefix), expected);
            if (n <= 50) {
                EXPECT_EQ(detail::suffix_array_comparison_sort(view), expected);
            }
            EXPECT_EQ(detail::suffix_array_prefix_doubling(view), expected);
            EXPECT_EQ(detail::suffix_array_induced_sorting(view, max_of(prefix)), expected);
        }
    }
}

// Large random texts, checked without the naive sort.
TYPED_TEST(SuffixArrayTest, LargeRandom) {
    std::mt19937_64 rng(77);
    for (const std::uint64_t alphabet :
         {std::uint64_t{2}, std::uint64_t{4}, std::uint64_t{256}, large_alphabet<TypeParam>()}) {
        SCOPED_TRACE(alphabet);
        auto text = random_text<TypeParam>(rng, 200000, alphabet, 0.01);
        text.push_back(Symbol<TypeParam>::sentinel());
        EXPECT_TRUE(is_suffix_array(text, sa_of(text)));
    }
}

// Texts long enough for several SA-IS levels, against prefix doubling (an
// independent method, fast enough at these lengths), with 64-bit entries and
// with the 32-bit entries that the indexes build with.
template <class Element>
void expect_agrees_with_prefix_doubling(const Text<Element>& text) {
    const auto expected = detail::suffix_array_prefix_doubling<Element>(text);
    EXPECT_EQ(sa_of(text), expected);
    const std::vector<std::uint32_t> narrow = suffix_array_as<std::uint32_t, Element>(text, max_of(text));
    EXPECT_EQ(std::vector<std::uint64_t>(narrow.begin(), narrow.end()), expected);
}

// Repetitive words: each reduced text repeats like the text above it, so the
// recursion goes through many levels.
TYPED_TEST(SuffixArrayTest, DeepRecursionAgreesWithPrefixDoubling) {
    std::string fibonacci = "ab";
    for (std::string previous = "a"; fibonacci.size() < 40000;) {
        std::string next = fibonacci + previous;
        previous = std::move(fibonacci);
        fibonacci = std::move(next);
    }
    std::string thue_morse = "a";
    while (thue_morse.size() < 32768) {
        std::string complement = thue_morse;
        for (char& ch : complement) ch = ch == 'a' ? 'b' : 'a';
        thue_morse += complement;
    }
    for (const std::string& word : {fibonacci, thue_morse}) {
        for (const bool trailing_sentinel : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "word=" << word.substr(0, 8) << " sentinel=" << trailing_sentinel);
            Text<TypeParam> text;
            for (const char ch : word) text.push_back(Symbol<TypeParam>::element(static_cast<TypeParam>(ch)));
            if (trailing_sentinel) text.push_back(Symbol<TypeParam>::sentinel());
            expect_agrees_with_prefix_doubling(text);
        }
    }
}

// A random block written twice, or three times with a sentinel after each
// copy: its LMS substrings are nearly all distinct, so the reduced text has
// about 20000 names, each used two or three times. It sorts recursively with
// a bucket table too large for the cache (the path that prefetches bucket
// cursors), and its own reduced text repeats the same way, level by level.
TYPED_TEST(SuffixArrayTest, ManyRepeatedNamesAgreeWithPrefixDoubling) {
    std::mt19937_64 rng(31);
    const auto block = random_text<TypeParam>(rng, 60000, 256, 0.0);
    for (const std::size_t copies : {2, 3}) {
        SCOPED_TRACE(copies);
        Text<TypeParam> text;
        for (std::size_t copy = 0; copy < copies; ++copy) {
            text.insert(text.end(), block.begin(), block.end());
            if (copies == 3) text.push_back(Symbol<TypeParam>::sentinel());
        }
        expect_agrees_with_prefix_doubling(text);
    }
}

// The 32-bit entries agree with the naive sort on the shapes the other tests
// check with 64-bit ones.
TYPED_TEST(SuffixArrayTest, NarrowEntriesMatchNaive) {
    std::mt19937_64 rng(32);
    for (const std::size_t n : differential_lengths) {
        for (const std::uint64_t alphabet : {std::uint64_t{1}, std::uint64_t{3}, large_alphabet<TypeParam>()}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " alphabet=" << alphabet);
            const auto text = random_text<TypeParam>(rng, n, alphabet, 0.05);
            const std::vector<std::uint32_t> narrow = suffix_array_as<std::uint32_t, TypeParam>(text, max_of(text));
            ASSERT_EQ(std::vector<std::uint64_t>(narrow.begin(), narrow.end()), naive::suffix_array<TypeParam>(text));
        }
    }
}

// Texts long enough that the top level's induce passes share their reads
// with a second thread; runs of one Symbol and a short period place many
// suffixes just ahead of the scan, where the other thread may already have
// read the slots.
TEST(SuffixArrayLongTextTest, PassesSharedBetweenThreadsSortCorrectly) {
    using Sym = Symbol<std::uint8_t>;
    std::mt19937_64 rng(2026);
    Text<std::uint8_t> runs = random_text<std::uint8_t>(rng, std::size_t{8} << 20, 4, 0.001);
    std::uniform_int_distribution<std::size_t> run_length(1, 20000);
    for (std::size_t start = 0; start + 20000 < runs.size(); start += 100000) {
        std::fill_n(runs.begin() + static_cast<std::ptrdiff_t>(start), run_length(rng), Sym::element(2));
    }
    runs.push_back(Sym::sentinel());
    Text<std::uint8_t> periodic(std::size_t{9} << 20);
    for (std::size_t i = 0; i < periodic.size(); ++i)
        periodic[i] = Sym::element(static_cast<std::uint8_t>("abcaabd"[i % 7]));
    for (const auto* text : {&runs, &periodic}) {
        SCOPED_TRACE(text->size());
        EXPECT_TRUE(
            is_suffix_array_by_ranks(*text, suffix_array_as<std::uint32_t, std::uint8_t>(*text, max_of(*text))));
    }
    EXPECT_TRUE(is_suffix_array_by_ranks(periodic, sa_of(periodic)));
}

TEST(SuffixArray32Test, ContainsLargestCodePoint) {
    using Sym = Symbol<std::uint32_t>;
    const auto top = Sym::element(0x10FFFF);
    // One top character among small ones, at every method's length.
    std::mt19937_64 rng(3);
    for (const std::size_t n : {1, 2, 3, 9, 10, 39, 40, 41, 100, 1000}) {
        SCOPED_TRACE(n);
        auto text = random_text<std::uint32_t>(rng, n, 4, 0.1);
        text[n / 2] = top;
        EXPECT_EQ(suffix_array<std::uint32_t>(text, top), naive::suffix_array<std::uint32_t>(text));
    }
    // The top character and value 1 only, with a trailing sentinel.
    Text<std::uint32_t> text;
    for (std::size_t i = 0; i < 60; ++i) text.push_back(i % 7 == 3 ? top : Sym::element(1));
    text.push_back(Sym::sentinel());
    EXPECT_EQ(suffix_array<std::uint32_t>(text, top), naive::suffix_array<std::uint32_t>(text));
    // Values beyond Unicode are ordinary Elements.
    Text<std::uint32_t> wide;
    for (std::size_t i = 0; i < 50; ++i) wide.push_back(Sym::element(0x200000 - static_cast<std::uint32_t>(i % 3)));
    EXPECT_EQ(suffix_array<std::uint32_t>(wide, Sym::element(0x200000)), naive::suffix_array<std::uint32_t>(wide));
}

// The recursion's own instantiation, with names as Elements.
TEST(SuffixArray64Test, MatchesNaive) {
    std::mt19937_64 rng(64);
    for (const std::size_t n : {0, 1, 2, 3, 9, 10, 39, 40, 41, 300}) {
        SCOPED_TRACE(n);
        const auto text = random_text<std::uint64_t>(rng, n, 1000, 0.0);
        EXPECT_EQ(suffix_array<std::uint64_t>(text, Symbol<std::uint64_t>::element(999)),
                  naive::suffix_array<std::uint64_t>(text));
    }
}

}  // namespace
}  // namespace textrove
