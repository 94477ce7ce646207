/*
 * Tests BitVector against NaiveBits, a model built by one plain scan, on both the query answers
 * and the stored words, rank directory and select samples. Fixed cases pin exact layouts and edge
 * positions: empty input, five bits, word and sample boundaries, the padding of a partial last
 * word, and out-of-range arguments. select_in_word is checked against a bit-by-bit search. A
 * parameterized suite runs every length and density pair twice, once on a freshly built vector and
 * once on a vector saved to an archive and loaded back.
 */
#include "succinct/bit_vector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index_file_bytes.hpp"
#include "result_expectations.hpp"

namespace textrove {
namespace {

// Every test builds its vector here, from a span over a contiguous bool buffer that lives until
// the constructor has returned.
BitVector build(const std::vector<bool>& bits) {
    // std::vector<bool> is not a contiguous bool array, so copy into one.
    const auto buffer = std::make_unique<bool[]>(bits.size());
    std::ranges::copy(bits, buffer.get());
    return BitVector({buffer.get(), bits.size()});
}

// The reference every query is checked against: one scan records the ones
// before each position and where each occurrence of each bit value stands.
class NaiveBits {
public:
    // One pass gives ones_before_ its len + 1 prefix counts, where entry i is the number of ones
    // in [0, i). It also lists the positions of each bit value in ascending order, so every query
    // below is a plain lookup.
    explicit NaiveBits(std::vector<bool> bits) : bits_(std::move(bits)) {
        ones_before_.push_back(0);
        for (std::uint64_t i = 0; i < bits_.size(); ++i) {
            occurrences_[bits_[i]].push_back(i);
            ones_before_.push_back(ones_before_.back() + bits_[i]);
        }
    }

    const std::vector<bool>& bits() const { return bits_; }
    std::uint64_t len() const { return bits_.size(); }
    std::uint64_t count(bool bit) const { return occurrences_[bit].size(); }

    // Zeros before index are index minus the ones before it, and index may equal len. Example: for
    // bits 1,0,1,1,0 at index 3, this gives 2 ones and 1 zero.
    std::uint64_t rank(bool bit, std::uint64_t index) const {
        return bit ? ones_before_[index] : index - ones_before_[index];
    }

    // kth is 1-based: the kth occurrence sits at entry kth - 1 of the ascending list, and any kth
    // past the count gives no_position.
    Position select(bool bit, std::uint64_t kth) const {
        return kth <= count(bit) ? Position{occurrences_[bit][kth - 1]} : no_position;
    }

    // Bit i goes into word i / 64 at bit i % 64, least significant first, and the high bits of a
    // partial last word stay zero. Example: bits 1,0,1,1,0 set bits 0, 2 and 3, which gives 13.
    std::vector<std::uint64_t> words() const {
        std::vector<std::uint64_t> words((len() + 63) / 64, 0);
        for (std::uint64_t i = 0; i < len(); ++i) {
            if (bits_[i]) words[i / 64] |= std::uint64_t{1} << (i % 64);
        }
        return words;
    }

    // Each word gets the ones before its first bit, and the total is appended, so there is one
    // more entry than words. The empty vector gives {0} and the five-bit example gives {0, 3}.
    std::vector<std::uint64_t> word_ranks() const {
        std::vector<std::uint64_t> ranks;
        for (std::uint64_t start = 0; start < len(); start += 64) ranks.push_back(ones_before_[start]);
        ranks.push_back(ones_before_[len()]);
        return ranks;
    }

    // 0, the position of every 64th occurrence of `bit`, then len.
    std::vector<std::uint64_t> samples(bool bit) const {
        std::vector<std::uint64_t> samples{0};
        // With 130 ones, the 64th and 128th ones stand at 63 and 127, which gives {0, 63, 127,
        // 130}. Fewer than 64 occurrences leave just {0, len}.
        for (std::uint64_t kth = 64; kth <= count(bit); kth += 64) samples.push_back(occurrences_[bit][kth - 1]);
        samples.push_back(len());
        return samples;
    }

private:
    std::vector<bool> bits_;
    std::vector<std::uint64_t> ones_before_;
    std::vector<std::uint64_t> occurrences_[2];
};

std::vector<bool> random_bits(std::uint64_t length, double ones_probability, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::bernoulli_distribution is_one(ones_probability);
    std::vector<bool> bits(length);
    for (std::uint64_t i = 0; i < length; ++i) bits[i] = is_one(rng);
    return bits;
}

// Even empty, the vector keeps one rank entry and two entries per sample list. Rank at 0 succeeds,
// rank at 1 and any access fail, and for either bit value, select of the first occurrence finds
// nothing while kth 0 is an error.
TEST(BitVectorTest, EmptyVector) {
    const BitVector vector = build({});
    EXPECT_EQ(vector.len(), 0u);
    EXPECT_TRUE(vector.words().empty());
    EXPECT_EQ(vector.word_ranks(), std::vector<std::uint64_t>{0});
    EXPECT_EQ(vector.zero_samples(), (std::vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(vector.one_samples(), (std::vector<std::uint64_t>{0, 0}));
    EXPECT_TRUE(vector.bits().empty());
    expect_index_error(vector.access(0));
    for (const bool bit : {false, true}) {
        EXPECT_EQ(vector.rank(bit, 0).value(), 0u);
        expect_index_error(vector.rank(bit, 1));
        EXPECT_EQ(vector.select(bit, 1).value(), no_position);
        expect_kth_error(vector.select(bit, 0));
    }
}

TEST(BitVectorTest, FiveBitsStoreTheirWordRankAndSamples) {
    const std::vector<bool> bits{true, false, true, true, false};
    const BitVector vector = build(bits);
    EXPECT_EQ(vector.words(), std::vector<std::uint64_t>{13});
    EXPECT_EQ(vector.word_ranks(), (std::vector<std::uint64_t>{0, 3}));
    EXPECT_EQ(vector.zero_samples(), (std::vector<std::uint64_t>{0, 5}));
    EXPECT_EQ(vector.one_samples(), (std::vector<std::uint64_t>{0, 5}));
    EXPECT_EQ(vector.bits(), bits);

    // The ones are at 0, 2 and 3, so two ones and one zero precede position 3. The third one is at
    // 3 and the second zero at 4, and there is no third zero or fourth one.
    EXPECT_EQ(vector.rank(true, 3).value(), 2u);
    EXPECT_EQ(vector.rank(false, 3).value(), 1u);
    EXPECT_EQ(vector.rank(true, 5).value(), 3u);
    EXPECT_TRUE(vector.access(3).value());
    EXPECT_EQ(vector.select(true, 3).value(), Position{3});
    EXPECT_EQ(vector.select(false, 2).value(), Position{4});
    EXPECT_EQ(vector.select(false, 3).value(), no_position);
    EXPECT_EQ(vector.select(true, 4).value(), no_position);
}

// 130 ones cross two 64-one sample boundaries, so select is checked at the 64th, 129th and 130th
// ones and just past the last one.
TEST(BitVectorTest, OneHundredThirtyOnesSampleEvery64thOne) {
    const BitVector vector = build(std::vector<bool>(130, true));
    EXPECT_EQ(vector.one_samples(), (std::vector<std::uint64_t>{0, 63, 127, 130}));
    EXPECT_EQ(vector.zero_samples(), (std::vector<std::uint64_t>{0, 130}));
    EXPECT_EQ(vector.select(true, 64).value(), Position{63});
    EXPECT_EQ(vector.select(true, 129).value(), Position{128});
    EXPECT_EQ(vector.select(true, 130).value(), Position{129});
    EXPECT_EQ(vector.select(true, 131).value(), no_position);
    EXPECT_EQ(vector.select(false, 1).value(), no_position);
}

TEST(BitVectorTest, RankAtTheEndOfExactlyOneWordReadsTheDirectoryOnly) {
    std::vector<bool> bits(64);
    // Every third position from 0 to 63 is set, which makes 22 ones and 42 zeros, with the last
    // one at 63 and the last zero at 62. Rank at exactly 64 equals the second directory entry.
    for (std::uint64_t i = 0; i < bits.size(); i += 3) bits[i] = true;
    const BitVector vector = build(bits);
    ASSERT_EQ(vector.words().size(), 1u);
    EXPECT_EQ(vector.word_ranks(), (std::vector<std::uint64_t>{0, 22}));
    EXPECT_EQ(vector.rank(true, 64).value(), 22u);
    EXPECT_EQ(vector.rank(false, 64).value(), 42u);
    EXPECT_EQ(vector.select(true, 22).value(), Position{63});
    EXPECT_EQ(vector.select(false, 42).value(), Position{62});
    expect_index_error(vector.rank(true, 65));
    expect_index_error(vector.access(64));
}

// Selecting zeros reads the complement of the last word, whose padding beyond
// len is all ones; none of those may be returned.
TEST(BitVectorTest, SelectOfZerosNeverReachesThePaddingOfAPartialLastWord) {
    struct Case {
        std::vector<bool> bits;
        std::uint64_t zeros;
        Position last_zero;
    };
    std::vector<bool> two_zeros(100, true);
    two_zeros[5] = false;
    two_zeros[90] = false;
    const std::vector<Case> cases{
        {two_zeros, 2, Position{90}},
        {std::vector<bool>(70, true), 0, no_position},
        {std::vector<bool>(70, false), 70, Position{69}},
        {std::vector<bool>(129, false), 129, Position{128}},
    };
    // Select of the last zero must hit its position, which is skipped when there are no zeros.
    // Select of one zero more must give no_position. Lengths 70 and 129 leave partial last words
    // of 6 and 1 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.bits.size() << ", zeros " << c.zeros);
        const BitVector vector = build(c.bits);
        if (c.zeros > 0) {
            EXPECT_EQ(vector.select(false, c.zeros).value(), c.last_zero);
        }
        EXPECT_EQ(vector.select(false, c.zeros + 1).value(), no_position);
    }
}

TEST(BitVectorTest, OutOfRangeArgumentsFail) {
    // The lengths are empty, inside one word, exactly one word, just past it, and two words plus
    // two bits. Rank accepts index == len but nothing beyond, and the largest u64 must fail or
    // give no_position like any other out-of-range value.
    for (const std::uint64_t length : {0, 1, 5, 64, 65, 130}) {
        SCOPED_TRACE(testing::Message() << "len " << length);
        const BitVector vector = build(random_bits(length, 0.5, length));
        expect_index_error(vector.access(length));
        expect_index_error(vector.access(largest_u64));
        for (const bool bit : {false, true}) {
            EXPECT_TRUE(vector.rank(bit, length).ok());
            expect_index_error(vector.rank(bit, length + 1));
            expect_index_error(vector.rank(bit, largest_u64));
            expect_kth_error(vector.select(bit, 0));
            EXPECT_EQ(vector.select(bit, largest_u64).value(), no_position);
        }
    }
}

// Walks offsets up from the least significant bit and returns the offset of the r-th set bit,
// counting r from 1, or 64 when x has fewer than r ones.
unsigned naive_select_in_word(std::uint64_t x, unsigned r) {
    for (unsigned o = 0; o < 64; ++o) {
        if (((x >> o) & 1) && --r == 0) return o;
    }
    return 64;
}

TEST(BitVectorTest, SelectInWordMatchesABitByBitSearch) {
    std::vector<std::uint64_t> words{
        1,
        std::uint64_t{1} << 63,
        largest_u64,
        0x8000000000000001,
        0x5555555555555555,
        0xaaaaaaaaaaaaaaaa,
        0x00000000ffffffff,
        0xffffffff00000000,
        0x0100000000000080,
    };
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 3000; ++i) {
        words.push_back(rng() & rng() & rng());  // about 8 ones
        words.push_back(rng());                  // about 32 ones
        words.push_back(rng() | rng() | rng());  // about 56 ones
    }
    for (const std::uint64_t x : words) {
        for (unsigned r = 1; r <= static_cast<unsigned>(std::popcount(x)); ++r) {
            ASSERT_EQ(select_in_word(x, r), naive_select_in_word(x, r))
                << std::hex << "x = 0x" << x << std::dec << ", r = " << r;
        }
    }
}

struct Density {
    const char* name;
    double ones_probability;

    friend void PrintTo(const Density& density, std::ostream* os) { *os << density.name; }
};

class BitVectorDifferentialTest : public testing::TestWithParam<std::tuple<std::uint64_t, Density>> {};

// The vector's answers against the model's; a vector without select
// samples selects by binary search over all blocks.
void expect_matches(const BitVector& vector, const NaiveBits& model, bool with_samples) {
    const std::uint64_t length = model.bits().size();
    ASSERT_EQ(vector.len(), length);
    EXPECT_EQ(vector.bits(), model.bits());
    EXPECT_EQ(vector.words(), model.words());
    EXPECT_EQ(vector.word_ranks(), model.word_ranks());
    EXPECT_EQ(vector.zero_samples(), with_samples ? model.samples(false) : std::vector<std::uint64_t>{});
    EXPECT_EQ(vector.one_samples(), with_samples ? model.samples(true) : std::vector<std::uint64_t>{});
    EXPECT_EQ(vector.count_ones(), model.count(true));

    for (std::uint64_t i = 0; i <= length; ++i) {
        const std::uint64_t zeros = vector.rank(false, i).value();
        const std::uint64_t ones = vector.rank(true, i).value();
        ASSERT_EQ(zeros, model.rank(false, i)) << "i = " << i;
        ASSERT_EQ(ones, model.rank(true, i)) << "i = " << i;
        ASSERT_EQ(zeros + ones, i);
    }
    // Select must invert rank: the occurrence of bit at p is number rank(bit, p) + 1, so selecting
    // it must give back p.
    for (std::uint64_t p = 0; p < length; ++p) {
        const bool bit = vector.access(p).value();
        ASSERT_EQ(bit, model.bits()[p]) << "p = " << p;
        ASSERT_EQ(vector.select(bit, vector.rank(bit, p).value() + 1).value(), Position{p});
    }
    for (const bool bit : {false, true}) {
        // kth runs one past the count, so select beyond the last occurrence must give no_position.
        for (std::uint64_t kth = 1; kth <= model.count(bit) + 1; ++kth) {
            ASSERT_EQ(vector.select(bit, kth).value(), model.select(bit, kth)) << "bit " << bit << ", kth " << kth;
        }
    }
}

TEST_P(BitVectorDifferentialTest, MatchesNaiveModel) {
    const auto [length, density] = GetParam();
    const NaiveBits model(random_bits(length, density.ones_probability, length));
    expect_matches(build(model.bits()), model, true);
}

// Saved and loaded back, a vector reads its blocks from the archive's bytes
// and answers as before, without select samples.
TEST_P(BitVectorDifferentialTest, LoadedCopyMatchesNaiveModel) {
    const auto [length, density] = GetParam();
    const NaiveBits model(random_bits(length, density.ones_probability, length));
    const BitVector vector = build(model.bits());
    ArchiveWriter writer(IndexClass::fm_index, 8);
    vector.save(writer);
    // After load, reader.finished() must hold, so load reads every byte that save wrote.
    auto reader = ArchiveReader::open(aligned_copy(testing_files::archive_bytes(writer))).value();
    expect_matches(BitVector::load(reader).value(), model, false);
    EXPECT_TRUE(reader.finished());
}

const Density densities[] = {
    {"all_zeros", 0.0}, {"very_sparse", 0.002}, {"sparse", 0.03},  {"random", 0.5},
    {"dense", 0.97},    {"very_dense", 0.998},  {"all_ones", 1.0},
};

// Lengths sit on both sides of word boundaries (63 to 65, 127 to 129) and of 4096, plus one long
// vector. Test names read like len65_sparse.
INSTANTIATE_TEST_SUITE_P(LengthsAndDensities, BitVectorDifferentialTest,
                         testing::Combine(testing::Values(0, 1, 2, 63, 64, 65, 127, 128, 129, 4095, 4096, 4097, 100000),
                                          testing::ValuesIn(densities)),
                         [](const testing::TestParamInfo<BitVectorDifferentialTest::ParamType>& info) {
                             return "len" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace textrove
