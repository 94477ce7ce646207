/*
 * Builds and queries an immutable bit sequence. The constructor packs the bits into words, fills
 * the cumulative popcount directory that rank reads, and records every 64th position of each bit
 * value, which is where select starts. access and rank check bounds, then call the unchecked get
 * and rank1. select narrows to a word range using the samples, then finishes inside one word with
 * select_in_word.
 */
#include "bit_vector.hpp"

#include <bit>

namespace textrove {

BitVector::BitVector(std::span<const bool> bits) : len_(bits.size()) {
    words_.assign((len_ + 63) / 64, 0);
    for (std::uint64_t i = 0; i < len_; ++i) {
        if (bits[i]) words_[i >> 6] |= std::uint64_t{1} << (i & 63);
    }

    word_ranks_.reserve(words_.size() + 1);
    word_ranks_.push_back(0);
    for (std::uint64_t word : words_) word_ranks_.push_back(word_ranks_.back() + std::popcount(word));

    // The leading 0 and trailing len_ frame each sample array, so select can read samples[g] and
    // samples[g + 1] for any valid kth; entry j in between is the position of the (64·j)th
    // occurrence.
    zero_samples_.push_back(0);
    one_samples_.push_back(0);
    std::uint64_t zeros = 0;
    std::uint64_t ones = 0;
    for (std::uint64_t i = 0; i < len_; ++i) {
        if (bits[i]) {
            if (++ones % sample_rate == 0) one_samples_.push_back(i);
        } else {
            if (++zeros % sample_rate == 0) zero_samples_.push_back(i);
        }
    }
    zero_samples_.push_back(len_);
    one_samples_.push_back(len_);
}

Result<bool> BitVector::access(std::uint64_t index) const {
    if (index >= len_) return index_out_of_bounds;
    return get(index);
}

std::uint64_t BitVector::rank1(std::uint64_t index) const {
    const std::uint64_t w = index >> 6;
    const std::uint64_t r = index & 63;
    std::uint64_t ones = word_ranks_[w];
    // When index is a multiple of 64 no bit of words_[w] counts, and w may be
    // one past the last word.
    if (r != 0) ones += std::popcount(words_[w] & ((std::uint64_t{1} << r) - 1));
    return ones;
}

Result<std::uint64_t> BitVector::rank(bool bit, std::uint64_t index) const {
    if (index > len_) return index_out_of_bounds;
    const std::uint64_t ones = rank1(index);
    return bit ? ones : index - ones;
}

std::uint64_t BitVector::occurrences_before_word(bool bit, std::uint64_t word) const {
    // For zeros, the words before `word` hold 64·word bits, less the ones among them.
    return bit ? word_ranks_[word] : 64 * word - word_ranks_[word];
}

Result<std::optional<std::uint64_t>> BitVector::select(bool bit, std::uint64_t kth) const {
    if (kth == 0) return kth_is_zero;
    if (len_ == 0) return std::optional<std::uint64_t>{};
    const std::uint64_t total = bit ? count_ones() : len_ - count_ones();
    if (kth > total) return std::optional<std::uint64_t>{};

    // The kth occurrence lies after samples[g] (for g >= 1) and at or before
    // samples[g + 1]; search the words between them.
    const auto& samples = bit ? one_samples_ : zero_samples_;
    // Example: kth = 100 gives g = 1. The 100th occurrence lies after the 64th (samples[1]) and at
    // or before the 128th (or len), so the search spans from the word of samples[1] to one past
    // the word of samples[2].
    const std::uint64_t g = (kth - 1) / sample_rate;
    std::uint64_t lo = samples[g] / 64;
    std::uint64_t hi = samples[g + 1] / 64 + 1;
    // Invariant: fewer than kth occurrences precede word lo, and at least kth precede word hi, so
    // the loop ends with the occurrence inside word lo.
    while (lo + 1 < hi) {
        const std::uint64_t mid = (lo + hi) / 2;
        if (occurrences_before_word(bit, mid) < kth) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const auto r = static_cast<unsigned>(kth - occurrences_before_word(bit, lo));
    const std::uint64_t x = bit ? words_[lo] : ~words_[lo];
    return std::optional<std::uint64_t>{lo * 64 + select_in_word(x, r)};
}

std::vector<bool> BitVector::bits() const {
    std::vector<bool> out(len_);
    for (std::uint64_t i = 0; i < len_; ++i) out[i] = get(i);
    return out;
}

std::uint64_t BitVector::size_in_bytes() const {
    return sizeof(std::uint64_t) *
           (words_.size() + word_ranks_.size() + zero_samples_.size() + one_samples_.size());
}

// Forms 2-, 4- and 8-bit popcounts of x in parallel, then steps through bytes, one nibble, one
// pair and one bit, subtracting counts. Example: x = 0b1011, r = 3 gives byte 3, nibble 3, pair 2
// < 3 (r = 1, o = 2), bit 2 is 0 < 1, so o = 3.
unsigned select_in_word(std::uint64_t x, unsigned r) {
    const std::uint64_t pairs = x - ((x >> 1) & 0x5555555555555555ULL);
    const std::uint64_t nibbles = (pairs & 0x3333333333333333ULL) + ((pairs >> 2) & 0x3333333333333333ULL);
    const std::uint64_t bytes = (nibbles + (nibbles >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    unsigned o = 0;
    for (unsigned count = (bytes >> o) & 0xff; count < r; count = (bytes >> o) & 0xff) {
        r -= count;
        o += 8;
    }
    if (const unsigned count = (nibbles >> o) & 0x7; count < r) {
        r -= count;
        o += 4;
    }
    if (const unsigned count = (pairs >> o) & 0x3; count < r) {
        r -= count;
        o += 2;
    }
    if (((x >> o) & 1) < r) o += 1;
    return o;
}

}  // namespace textrove
