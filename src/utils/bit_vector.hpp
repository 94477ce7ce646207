// BitVector: an immutable bit sequence with constant-time rank and sampled
// select.
//
// Stores the bits packed into 64-bit words (bit i is bit i % 64 of word
// i / 64, least significant first), `word_ranks` (the number of ones before
// each word, one entry more than there are words), and for each bit value the
// position of every 64th occurrence (`zero_samples`, `one_samples`, framed by
// 0 and `len`).
//
// Space: the bits, plus 64 bits per word for `word_ranks` (100% overhead),
// plus one 64-bit position per 64 bits of sequence for the two sample arrays
// together.
// Time: `access` and `rank` read one directory entry and one word (one
// popcount). `select` reads two samples, binary-searches the rank directory
// between them and finishes in-word with a broadword search.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "result.hpp"

namespace textrove {

class BitVector {
public:
    BitVector() : BitVector(std::span<const bool>{}) {}
    explicit BitVector(std::span<const bool> bits);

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

    // Unchecked forms for callers that have established the bounds.
    bool get(std::uint64_t index) const { return (words_[index >> 6] >> (index & 63)) & 1; }
    std::uint64_t rank1(std::uint64_t index) const;
    std::uint64_t count_ones() const { return word_ranks_.back(); }

    const std::vector<std::uint64_t>& words() const { return words_; }
    const std::vector<std::uint64_t>& word_ranks() const { return word_ranks_; }
    const std::vector<std::uint64_t>& zero_samples() const { return zero_samples_; }
    const std::vector<std::uint64_t>& one_samples() const { return one_samples_; }

    std::uint64_t size_in_bytes() const;

private:
    static constexpr std::uint64_t sample_rate = 64;

    std::uint64_t occurrences_before_word(bool bit, std::uint64_t word) const;

    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> word_ranks_;
    std::vector<std::uint64_t> zero_samples_;
    std::vector<std::uint64_t> one_samples_;
    std::uint64_t len_ = 0;
};

// Index (0 = least significant) of the r-th set bit of x, r from 1 to
// popcount(x), found by a broadword search over byte, nibble and pair counts.
unsigned select_in_word(std::uint64_t x, unsigned r);

}  // namespace textrove
