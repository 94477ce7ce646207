/*
 * Checks WaveletMatrix against NaiveSequence, a reference that records the positions of every
 * element, over 8-, 16- and 32-bit elements. The fixture draws random sequences from several
 * alphabets and compares access, access_with_rank, rank and select at every position and for
 * chosen probe elements, stopping at the first mismatch. Hand-written tests pin down the worked
 * example, the empty sequence, sequences with no present values or only zeros, level counts,
 * values wider than the levels, index and kth errors, and kth values near the top of the 64-bit
 * range.
 */
#include "succinct/wavelet_matrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "result_expectations.hpp"

namespace textrove {

// Shows Symbols as "absent" or their value in assertion failures. Internal
// linkage keeps it from meeting a printer of another test file.
template <std::unsigned_integral Element>
static void PrintTo(const Symbol<Element>& symbol, std::ostream* os) {
    // Unary plus in the else branch promotes an 8-bit value to int, so a failure shows a number
    // rather than a character.
    if (symbol.is_sentinel()) {
        *os << "absent";
    } else {
        *os << +symbol.value();
    }
}

namespace {

// The reference every query is checked against: one scan records where each
// element (absent included) occurs.
template <class Element>
class NaiveSequence {
public:
    using Sym = Symbol<Element>;

    explicit NaiveSequence(std::vector<Sym> elements) : elements_(std::move(elements)) {
        // Positions are appended in increasing order, so each list stays sorted, which rank's
        // binary search needs.
        for (std::uint64_t i = 0; i < elements_.size(); ++i) occurrences_[elements_[i]].push_back(i);
    }

    const std::vector<Sym>& elements() const { return elements_; }
    std::uint64_t len() const { return elements_.size(); }

    // Counts occurrences in [0, index): lower_bound gives the number of stored positions below
    // index. For {3, absent, 1, 3, 0}, the value 3 has positions {0, 3}, and index 4 gives 2.
    std::uint64_t rank(Sym element, std::uint64_t index) const {
        const std::vector<std::uint64_t>& positions = occurrences_of(element);
        return std::ranges::lower_bound(positions, index) - positions.begin();
    }

    std::uint64_t count(Sym element) const { return occurrences_of(element).size(); }

    // kth is 1-based; a kth past the count gives no_position. With positions {0, 3}, kth 2 gives 3
    // and kth 3 gives no_position.
    Position select(Sym element, std::uint64_t kth) const {
        const std::vector<std::uint64_t>& positions = occurrences_of(element);
        return kth <= positions.size() ? Position{positions[kth - 1]} : no_position;
    }

    // Distinct present values in ascending order.
    std::vector<Sym> present_values() const {
        // std::map iterates in key order, so the values come out ascending and back() is the
        // largest.
        std::vector<Sym> values;
        for (const auto& [element, positions] : occurrences_) {
            if (!element.is_sentinel()) values.push_back(element);
        }
        return values;
    }

    std::uint64_t bit_width() const {
        const std::vector<Sym> values = present_values();
        // Zero when nothing is present or the largest value is 0, since std::bit_width(0) is 0; a
        // largest of 122 gives 7, and 3 gives 2.
        return values.empty() ? 0 : std::bit_width(values.back().value());
    }

private:
    const std::vector<std::uint64_t>& occurrences_of(Sym element) const {
        // A static empty list lets a reference be returned for elements that never occur.
        static const std::vector<std::uint64_t> none;
        const auto it = occurrences_.find(element);
        return it == occurrences_.end() ? none : it->second;
    }

    std::vector<Sym> elements_;
    std::map<Sym, std::vector<std::uint64_t>> occurrences_;
};

template <class Element>
class WaveletMatrixTest : public testing::Test {
protected:
    using Sym = Symbol<Element>;
    static constexpr std::uint64_t largest_value = std::numeric_limits<Element>::max();

    static Sym absent() { return Sym::sentinel(); }
    // The value is cast to Element, so callers keep values within largest_value; probes filters
    // for that.
    static Sym value(std::uint64_t v) { return Sym::element(static_cast<Element>(v)); }

    // The absent element, present values spread over those stored, and
    // values that are not stored: inside the levels' range, just above the
    // largest stored value, and needing more bits than the levels hold.
    static std::vector<Sym> probes(const NaiveSequence<Element>& model) {
        std::vector<Sym> probes{absent()};
        const std::vector<Sym> present = model.present_values();
        // Samples at most about 17 present values: 26 lowercase letters give step 1 and keep all,
        // 5000 values give step 312.
        const std::uint64_t step = std::max<std::uint64_t>(1, present.size() / 16);
        for (std::uint64_t i = 0; i < present.size(); i += step) probes.push_back(present[i]);
        const std::uint64_t largest_stored = present.empty() ? 0 : present.back().value();
        for (const std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, largest_stored + 1,
                                      std::uint64_t{1} << model.bit_width(), largest_value - 1, largest_value}) {
            // Drops candidates that do not fit Element: with 8-bit elements and 255 stored, both
            // largest_stored + 1 and 1 << 8 are 256 and are skipped.
            if (v <= largest_value) probes.push_back(value(v));
        }
        return probes;
    }

    // Every query at every position against the model; returns at the first
    // mismatch.
    static void expect_matches_model(const NaiveSequence<Element>& model) {
        // The ASSERTs return only from this helper, so callers check HasFailure themselves. Size,
        // width and values are checked first, so the per-position loops never run on a matrix of
        // the wrong length.
        const WaveletMatrix<Element> matrix(model.elements());
        ASSERT_EQ(matrix.len(), model.len());
        ASSERT_EQ(matrix.bit_width(), model.bit_width());
        ASSERT_EQ(matrix.values(), model.elements());

        for (std::uint64_t p = 0; p < model.len(); ++p) {
            const Sym element = model.elements()[p];
            const std::uint64_t rank = model.rank(element, p);
            ASSERT_EQ(matrix.access(p).value(), element) << "p = " << p;
            // The rank paired with the element counts its occurrences before p, and select with
            // rank + 1 must lead back to p, a round trip through both queries.
            ASSERT_EQ(matrix.access_with_rank(p).value(), std::pair(element, rank)) << "p = " << p;
            ASSERT_EQ(matrix.select(element, rank + 1).value(), Position{p}) << "p = " << p;
        }
        for (const Sym probe : probes(model)) {
            SCOPED_TRACE(testing::Message() << "element " << testing::PrintToString(probe));
            // The index runs up to len inclusive, because len is a valid end for rank.
            for (std::uint64_t i = 0; i <= model.len(); ++i) {
                ASSERT_EQ(matrix.rank(probe, i).value(), model.rank(probe, i)) << "index " << i;
            }
            // One kth past the count checks that select reports no_position rather than a wrong
            // position.
            for (std::uint64_t kth = 1; kth <= model.count(probe) + 1; ++kth) {
                ASSERT_EQ(matrix.select(probe, kth).value(), model.select(probe, kth)) << "kth " << kth;
            }
        }
    }

    struct Alphabet {
        std::string_view name;
        std::uint64_t lowest;
        std::uint64_t highest;
        // Drawn instead of the uniform range half of the time when not empty.
        std::vector<std::uint64_t> favoured;
    };

    static std::vector<Alphabet> alphabets() {
        std::vector<Alphabet> alphabets{
            {"zero", 0, 0, {}},
            {"tiny", 0, 3, {}},
            {"lowercase", 97, 122, {}},
            {"wide_repeats",
             0,
             largest_value,
             {0, 1, largest_value >> 1, (largest_value >> 1) + 1, largest_value - 1, largest_value}},
            {"full_range", 0, largest_value, {largest_value}},
        };
        // The unicode alphabet is added only for 32-bit elements, the only type here that holds
        // 0x10FFFF.
        if constexpr (sizeof(Element) == 4) alphabets.push_back({"unicode", 0, 0x10FFFF, {0x10FFFF, 0x7F, 0xFFFF}});
        return alphabets;
    }

    static NaiveSequence<Element> random_sequence(std::uint64_t length, double absent_probability,
                                                  const Alphabet& alphabet, std::mt19937_64& rng) {
        std::bernoulli_distribution is_absent(absent_probability);
        // The probability is 0 when nothing is favoured, so the modulo by favoured.size() below is
        // never reached with size 0.
        std::bernoulli_distribution is_favoured(alphabet.favoured.empty() ? 0.0 : 0.5);
        std::uniform_int_distribution<std::uint64_t> uniform(alphabet.lowest, alphabet.highest);
        std::vector<Sym> elements(length);
        // Each element first draws absent, then favoured, then uniform; this fixed order of draws
        // from rng keeps the sequences reproducible.
        for (Sym& element : elements) {
            if (is_absent(rng)) {
                element = absent();
            } else if (is_favoured(rng)) {
                element = value(alphabet.favoured[rng() % alphabet.favoured.size()]);
            } else {
                element = value(uniform(rng));
            }
        }
        return NaiveSequence<Element>(std::move(elements));
    }

    static void expect_random_sequences_match_model(const std::vector<std::uint64_t>& lengths,
                                                    const std::vector<double>& absent_probabilities) {
        // One generator, seeded by the element size, serves every sequence, so each sequence
        // depends on the loop order as well as on its own parameters.
        std::mt19937_64 rng(sizeof(Element));
        for (const Alphabet& alphabet : alphabets()) {
            for (const double absent_probability : absent_probabilities) {
                for (const std::uint64_t length : lengths) {
                    SCOPED_TRACE(testing::Message() << "alphabet " << alphabet.name << ", absent probability "
                                                    << absent_probability << ", length " << length);
                    expect_matches_model(random_sequence(length, absent_probability, alphabet, rng));
                    // Stops the whole sweep at the first failing sequence, since the failed ASSERT
                    // only left expect_matches_model.
                    if (testing::Test::HasFailure()) return;
                }
            }
        }
    }
};

using Elements = testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
// Each typed test runs once for each of the three element types.
TYPED_TEST_SUITE(WaveletMatrixTest, Elements);

TYPED_TEST(WaveletMatrixTest, WorkedExample) {
    const auto absent = this->absent();
    const auto three = this->value(3);
    const std::vector sequence{three, absent, this->value(1), three, this->value(0)};
    const WaveletMatrix<TypeParam> matrix(sequence);

    EXPECT_EQ(matrix.len(), 5u);
    // The largest value is 3, which needs 2 bits.
    EXPECT_EQ(matrix.bit_width(), 2u);
    // Positions 0 and 3 hold 3, and both lie below index 4.
    EXPECT_EQ(matrix.rank(three, 4).value(), 2u);
    EXPECT_EQ(matrix.rank(absent, 5).value(), 1u);
    EXPECT_EQ(matrix.access(3).value(), three);
    EXPECT_EQ(matrix.access(1).value(), absent);
    EXPECT_EQ(matrix.select(three, 2).value(), Position{3});
    EXPECT_EQ(matrix.select(three, 3).value(), no_position);
    EXPECT_EQ(matrix.select(absent, 1).value(), Position{1});
    EXPECT_EQ(matrix.select(this->value(2), 1).value(), no_position);
    // The value 4 needs 3 bits, more than the 2 levels hold, and is counted as zero.
    EXPECT_EQ(matrix.rank(this->value(4), 5).value(), 0u);
    EXPECT_EQ(matrix.values(), sequence);
    // One 3, at position 0, lies before position 3.
    EXPECT_EQ(matrix.access_with_rank(3).value(), std::pair(three, std::uint64_t{1}));
    EXPECT_EQ(matrix.access_with_rank(1).value(), std::pair(absent, std::uint64_t{0}));

    this->expect_matches_model(NaiveSequence<TypeParam>(sequence));
}

TYPED_TEST(WaveletMatrixTest, EmptySequence) {
    // Rank at index 0 equals len and succeeds, while select with kth 1 gives no_position rather
    // than an error.
    const WaveletMatrix<TypeParam> matrix(std::span<const Symbol<TypeParam>>{});
    EXPECT_EQ(matrix.len(), 0u);
    EXPECT_EQ(matrix.bit_width(), 0u);
    EXPECT_TRUE(matrix.values().empty());
    expect_index_error(matrix.access(0));
    expect_index_error(matrix.access_with_rank(0));
    for (const auto element : {this->absent(), this->value(0), this->value(5)}) {
        EXPECT_EQ(matrix.rank(element, 0).value(), 0u);
        expect_index_error(matrix.rank(element, 1));
        EXPECT_EQ(matrix.select(element, 1).value(), no_position);
    }
}

TYPED_TEST(WaveletMatrixTest, OnlyAbsentPositions) {
    constexpr std::uint64_t length = 150;
    const auto absent = this->absent();
    const std::vector sequence(length, absent);
    const WaveletMatrix<TypeParam> matrix(sequence);

    // With no present values, no level is needed.
    EXPECT_EQ(matrix.bit_width(), 0u);
    EXPECT_EQ(matrix.values(), sequence);
    for (std::uint64_t i = 0; i <= length; ++i) {
        EXPECT_EQ(matrix.rank(absent, i).value(), i);
        EXPECT_EQ(matrix.rank(this->value(0), i).value(), 0u);
        EXPECT_EQ(matrix.rank(this->value(7), i).value(), 0u);
    }
    for (std::uint64_t i = 0; i < length; ++i) {
        EXPECT_EQ(matrix.access_with_rank(i).value(), std::pair(absent, i));
    }
    // Every position holds the absent element, so the kth occurrence sits at kth - 1.
    for (std::uint64_t kth = 1; kth <= length; ++kth) EXPECT_EQ(matrix.select(absent, kth).value(), Position{kth - 1});
    EXPECT_EQ(matrix.select(absent, length + 1).value(), no_position);
    EXPECT_EQ(matrix.select(this->value(0), 1).value(), no_position);
}

TYPED_TEST(WaveletMatrixTest, AllPresentValuesZeroNeedNoLevels) {
    const auto absent = this->absent();
    const auto zero = this->value(0);
    const std::vector sequence{zero, absent, zero, zero, absent};
    const WaveletMatrix<TypeParam> matrix(sequence);

    EXPECT_EQ(matrix.bit_width(), 0u);
    EXPECT_EQ(matrix.access(2).value(), zero);
    // Zero occurs at positions 0, 2 and 3, so two of them lie before position 3, and the third is
    // at 3.
    EXPECT_EQ(matrix.access_with_rank(3).value(), std::pair(zero, std::uint64_t{2}));
    EXPECT_EQ(matrix.rank(zero, 5).value(), 3u);
    EXPECT_EQ(matrix.rank(this->value(1), 5).value(), 0u);
    EXPECT_EQ(matrix.select(zero, 3).value(), Position{3});
    EXPECT_EQ(matrix.select(zero, 4).value(), no_position);
    EXPECT_EQ(matrix.select(this->value(1), 1).value(), no_position);
    EXPECT_EQ(matrix.values(), sequence);
}

TYPED_TEST(WaveletMatrixTest, TextWithLargestCodeUnit122HasSevenLevels) {
    constexpr std::string_view text = "the quick brown fox jumps over the lazy dog";
    std::vector<Symbol<TypeParam>> sequence;
    for (const char c : text) sequence.push_back(this->value(static_cast<unsigned char>(c)));
    sequence.push_back(this->absent());
    const WaveletMatrix<TypeParam> matrix(sequence);

    // The largest code unit is 'z', 122, below 128, so 7 levels.
    EXPECT_EQ(matrix.bit_width(), 7u);
    EXPECT_EQ(matrix.rank(this->value('o'), sequence.size()).value(), 4u);
    // 'o' sits at positions 12, 17, 26 and 41 of the text.
    EXPECT_EQ(matrix.select(this->value('o'), 4).value(), Position{41});
    this->expect_matches_model(NaiveSequence<TypeParam>(sequence));
}

TYPED_TEST(WaveletMatrixTest, BitWidthIsTheSignificantBitsOfTheLargestValue) {
    const struct {
        std::uint64_t largest;
        std::uint64_t bit_width;
    } cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 2},
        {122, 7},
        {255, 8},
        {TestFixture::largest_value, std::numeric_limits<TypeParam>::digits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "largest " << c.largest);
        // Every case also stores 0, largest / 2 and the absent element, so the width comes only
        // from the largest value.
        const std::vector sequence{this->value(c.largest), this->absent(), this->value(0), this->value(c.largest / 2)};
        EXPECT_EQ(WaveletMatrix<TypeParam>(sequence).bit_width(), c.bit_width);
    }
}

TYPED_TEST(WaveletMatrixTest, ValueWiderThanTheLevelsIsNeverFound) {
    const std::vector sequence{this->value(5), this->absent(), this->value(3), this->value(5), this->value(0)};
    const WaveletMatrix<TypeParam> matrix(sequence);
    // The largest value is 5, binary 101, so 3 levels.
    ASSERT_EQ(matrix.bit_width(), 3u);
    // 13 and 133 share their low three bits, 101, with the stored 5, so a lookup that used only
    // the levels' bits would wrongly find them.
    const std::uint64_t wide_values[] = {8, 13, 133, TestFixture::largest_value};
    for (const std::uint64_t wide : wide_values) {
        SCOPED_TRACE(testing::Message() << "value " << wide);
        for (std::uint64_t i = 0; i <= sequence.size(); ++i) EXPECT_EQ(matrix.rank(this->value(wide), i).value(), 0u);
        EXPECT_EQ(matrix.select(this->value(wide), 1).value(), no_position);
    }
}

TYPED_TEST(WaveletMatrixTest, OutOfRangeArgumentsFail) {
    // Covers the empty sequence, a single absent element, the worked example, and 130 copies of
    // one value.
    const std::vector<std::vector<Symbol<TypeParam>>> sequences{
        {},
        {this->absent()},
        {this->value(3), this->absent(), this->value(1), this->value(3), this->value(0)},
        std::vector(130, this->value(9)),
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(testing::Message() << "length " << sequence.size());
        const WaveletMatrix<TypeParam> matrix(sequence);
        expect_index_error(matrix.access(sequence.size()));
        expect_index_error(matrix.access(largest_u64));
        expect_index_error(matrix.access_with_rank(sequence.size()));
        for (const auto element : {this->absent(), this->value(0), this->value(3), this->value(9), this->value(200)}) {
            SCOPED_TRACE(testing::Message() << "element " << testing::PrintToString(element));
            // rank at index len is the valid end, while len + 1 and largest_u64 must fail with an
            // index error.
            EXPECT_TRUE(matrix.rank(element, sequence.size()).ok());
            expect_index_error(matrix.rank(element, sequence.size() + 1));
            expect_index_error(matrix.rank(element, largest_u64));
            // kth is 1-based, so 0 is rejected with a kth error rather than given no_position.
            expect_kth_error(matrix.select(element, 0));
        }
    }
}

// A kth beyond the count must give no position however large it is, also
// where the start of the value's run plus kth wraps around 64 bits.
TYPED_TEST(WaveletMatrixTest, SelectWithKthNearTheTopOfItsRangeGivesNoPosition) {
    std::mt19937_64 rng(7);
    const auto alphabet = typename TestFixture::Alphabet{"tiny", 0, 3, {}};
    const std::vector<NaiveSequence<TypeParam>> models{
        NaiveSequence<TypeParam>({this->value(3), this->absent(), this->value(1), this->value(3), this->value(0)}),
        TestFixture::random_sequence(40, 0.2, alphabet, rng),
    };
    for (const auto& model : models) {
        const WaveletMatrix<TypeParam> matrix(model.elements());
        std::vector<Symbol<TypeParam>> elements = model.present_values();
        elements.push_back(this->absent());
        for (const auto element : elements) {
            // Runs from largest_u64 - len - 1 until the increment wraps to 0, which is len + 2
            // values of kth; a length of 5 gives seven.
            for (std::uint64_t kth = largest_u64 - model.len() - 1; kth != 0; ++kth) {
                const auto position = matrix.select(element, kth);
                // ASSERT rather than EXPECT ends the test at the first error instead of repeating
                // it for each remaining kth.
                ASSERT_TRUE(position.ok()) << "element " << testing::PrintToString(element) << ", kth " << kth << ": "
                                           << position.error().message;
                EXPECT_EQ(position.value(), no_position)
                    << "element " << testing::PrintToString(element) << ", kth " << kth;
            }
        }
    }
}

TYPED_TEST(WaveletMatrixTest, ShortRandomSequencesMatchNaiveModel) {
    std::vector<std::uint64_t> lengths(201);
    // Every length from 0 to 200, so every short length is covered.
    for (std::uint64_t length = 0; length < lengths.size(); ++length) lengths[length] = length;
    TestFixture::expect_random_sequences_match_model(lengths, {0.0, 0.25, 0.75});
}

TYPED_TEST(WaveletMatrixTest, LongRandomSequencesMatchNaiveModel) {
    // The probability 1.0 adds sequences made only of absent elements at these lengths.
    TestFixture::expect_random_sequences_match_model({3000, 5000}, {0.0, 0.25, 0.75, 1.0});
}

}  // namespace
}  // namespace textrove
