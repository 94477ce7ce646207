// BitVector: an immutable bit sequence with constant-time rank and sampled
// select.
//
// Stores the bits as 64-bit words (bit i is bit i % 64 of word i / 64, least
// significant first), packed seven to a 64-byte block whose first entry is
// the number of ones before the block: a rank reads one cache line, where a
// separate rank directory would cost a second memory miss. For each bit value
// the position of every 64th occurrence (`zero_samples`, `one_samples`,
// framed by 0 and `len`) narrows the search of select; a vector that only
// ranks may drop them.
//
// Space: the bits, plus one 64-bit count per 448 bits (14.3%), plus, unless
// dropped, one 64-bit position per 64 bits of sequence for the two sample
// arrays together.
// Saved (`save`, `load`) as its length and its blocks, which a loaded vector
// reads in place from the archive; a loaded vector has no select samples.
// Loading checks every block's count against the bits before it, by
// popcounts in the pass that checks the blocks' checksum.
// Time: `access` and `rank` read one block (at most seven popcounts).
// `select` reads two samples, binary-searches the block counts between them,
// scans one block and finishes in-word with a broadword search.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/huge_page_allocator.hpp"
#include "runtime/result.hpp"
#include "storage/archive.hpp"
#include "storage/shared_array.hpp"

namespace textrove {

// Index (0 = least significant) of the r-th set bit of x, r from 1 to
// popcount(x), found by a broadword search over byte, nibble and pair counts.
unsigned select_in_word(std::uint64_t x, unsigned r);

class BitVector {
public:
    // Whether select keeps its samples. Without them a vector is 47% smaller
    // and select binary-searches all blocks, in O(log len) block reads; for
    // vectors that only rank.
    enum class SelectSamples { kept, dropped };
    BitVector() : BitVector(std::span<const bool>{}) {}
    explicit BitVector(std::span<const bool> bits) : BitVector(bits.size(), [&](std::uint64_t i) { return bits[i]; }) {}
    // Builds the vector from bit_at(0), bit_at(1), ..., bit_at(len - 1), each
    // called once and in that order, so that large vectors need not exist as
    // booleans first.
    template <class BitAt>
    BitVector(std::uint64_t len, BitAt&& bit_at, SelectSamples select_samples = SelectSamples::kept)
        : BitVector(
              FromWords{}, len,
              [&](std::uint64_t start, std::uint64_t width) {
                  std::uint64_t word = 0;
                  for (std::uint64_t j = 0; j < width; ++j) word |= std::uint64_t{bool(bit_at(start + j))} << j;
                  return word;
              },
              select_samples) {}
    // Builds the vector a word at a time: word_at(start, width) returns bits
    // [start, start + width) as the low bits of one word, least significant
    // first, for start = 0, 64, 128, ... (width is 64 but at the end).
    struct FromWords {};
    template <class WordAt>
    BitVector(FromWords, std::uint64_t len, WordAt&& word_at, SelectSamples select_samples = SelectSamples::kept);

    std::uint64_t len() const { return len_; }

    // The bit at `index`; IndexError when index >= len.
    Result<bool> access(std::uint64_t index) const;
    // Number of positions p < index holding `bit`; IndexError when index > len.
    Result<std::uint64_t> rank(bool bit, std::uint64_t index) const;
    // Position of the kth occurrence of `bit` (kth counted from 1), or no
    // position when there are fewer; ValueError when kth is 0.
    Result<std::optional<std::uint64_t>> select(bool bit, std::uint64_t kth) const;
    // All bits, position 0 first.
    std::vector<bool> bits() const;

    // Unchecked forms for callers that have established the bounds
    // (index < len for `get`, index <= len for `rank1`).
    bool get(std::uint64_t index) const {
        const Block& block = blocks_[index / bits_per_block];
        const std::uint64_t bit = index % bits_per_block;
        return (block.words[bit / 64] >> (bit % 64)) & 1;
    }
    std::uint64_t rank1(std::uint64_t index) const;
    // Bits [64·w, 64·w + 64) as one word, least significant first; the bits
    // past len are zeros. For w <= (len - 1) / 64.
    std::uint64_t word(std::uint64_t w) const { return blocks_[w / words_per_block].words[w % words_per_block]; }
    // Starts loading the block that rank1(index) and get(index) read.
    void prefetch(std::uint64_t index) const { __builtin_prefetch(&blocks_[index / bits_per_block]); }
    std::uint64_t count_ones() const { return count_ones_; }

    // The logical layout: the words in order, and the number of ones before
    // each word (one entry more than there are words).
    std::vector<std::uint64_t> words() const;
    std::vector<std::uint64_t> word_ranks() const;
    // The select samples; both empty when they were dropped.
    const std::vector<std::uint64_t>& zero_samples() const { return zero_samples_; }
    const std::vector<std::uint64_t>& one_samples() const { return one_samples_; }

    std::uint64_t size_in_bytes() const;

    void save(ArchiveWriter& archive) const;
    // ValueError when the blocks do not fit the length or their counts
    // disagree with their bits.
    static Result<BitVector> load(ArchiveReader& archive);

private:
    static constexpr std::uint64_t sample_rate = 64;
    static constexpr std::uint64_t words_per_block = 7;
    static constexpr std::uint64_t bits_per_block = 64 * words_per_block;

    struct alignas(64) Block {
        std::uint64_t ones_before = 0;
        std::uint64_t words[words_per_block] = {};
    };

    static std::uint64_t ones_in(const Block& block) {
        std::uint64_t ones = 0;
        for (const std::uint64_t word : block.words) ones += std::popcount(word);
        return ones;
    }
    // Whether each block in [begin, end) but the last of all has the next
    // block's count as its count plus its ones, and the first block of all
    // counts none: what rank relies on.
    static bool counts_follow_ones(std::span<const Block> blocks, std::uint64_t begin, std::uint64_t end);
    // Occurrences of `bit` before block b.
    std::uint64_t occurrences_before_block(bool bit, std::uint64_t b) const {
        return bit ? blocks_[b].ones_before : b * bits_per_block - blocks_[b].ones_before;
    }

    // There is always a block holding position len, so rank1(len) needs no
    // special case.
    SharedArray<Block> blocks_;
    std::vector<std::uint64_t> zero_samples_;
    std::vector<std::uint64_t> one_samples_;
    std::uint64_t len_ = 0;
    std::uint64_t count_ones_ = 0;
};

// Inline: it is the inner step of every wavelet-matrix walk.
inline std::uint64_t BitVector::rank1(std::uint64_t index) const {
    const Block& block = blocks_[index / bits_per_block];
    const std::uint64_t bit = index % bits_per_block;
    const std::uint64_t last = bit / 64;
    std::uint64_t ones = block.ones_before;
    for (std::uint64_t w = 0; w < last; ++w) ones += std::popcount(block.words[w]);
    // When bit is a multiple of 64 no bit of words[last] counts.
    if (bit % 64 != 0) ones += std::popcount(block.words[last] & ((std::uint64_t{1} << (bit % 64)) - 1));
    return ones;
}

template <class WordAt>
BitVector::BitVector(FromWords, std::uint64_t len, WordAt&& word_at, SelectSamples select_samples) : len_(len) {
    std::vector<Block, HugePageAllocator<Block>> blocks(len_ / bits_per_block + 1);
    const bool sampling = select_samples == SelectSamples::kept;
    if (sampling) {
        zero_samples_.push_back(0);
        one_samples_.push_back(0);
    }
    // Each word's sample positions come from its counts.
    std::uint64_t ones_before = 0;
    for (std::uint64_t start = 0; start < len_; start += 64) {
        const std::uint64_t width = std::min<std::uint64_t>(64, len_ - start);
        const std::uint64_t word = word_at(start, width);
        Block& block = blocks[start / bits_per_block];
        if (start % bits_per_block == 0) block.ones_before = ones_before;
        block.words[start % bits_per_block / 64] = word;

        const std::uint64_t ones = std::popcount(word);
        if (!sampling) {
            ones_before += ones;
            continue;
        }
        const std::uint64_t zeros_before = start - ones_before;
        const std::uint64_t valid = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        for (std::uint64_t kth = (ones_before / sample_rate + 1) * sample_rate; kth <= ones_before + ones;
             kth += sample_rate) {
            one_samples_.push_back(start + select_in_word(word, static_cast<unsigned>(kth - ones_before)));
        }
        for (std::uint64_t kth = (zeros_before / sample_rate + 1) * sample_rate; kth <= zeros_before + width - ones;
             kth += sample_rate) {
            zero_samples_.push_back(start + select_in_word(~word & valid, static_cast<unsigned>(kth - zeros_before)));
        }
        ones_before += ones;
    }
    count_ones_ = ones_before;
    // The block holding position len when len ends a block has no words.
    if (len_ % bits_per_block == 0) blocks.back().ones_before = ones_before;
    blocks_ = SharedArray<Block>(std::move(blocks));
    if (sampling) {
        zero_samples_.push_back(len_);
        one_samples_.push_back(len_);
    }
}

}  // namespace textrove
