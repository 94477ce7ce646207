// IntVector: an immutable array of unsigned integers packed at a fixed bit
// width, the width of its largest value.
//
// Entry i occupies bits [i·width, (i + 1)·width) of a sequence of 64-bit
// words, least significant first; an entry may straddle two words. One
// padding word after the last lets a read always load two words.
//
// Space: size·width bits, rounded up to whole words, plus one word.
// Time: a read is two word loads, two shifts and a mask. As in sdsl-lite's
// int_vector, with the width fixed at construction.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace textrove {

class IntVector {
public:
    IntVector() = default;

    // Packs value_at(0), ..., value_at(size - 1), each below 2^width.
    template <class ValueAt>
    IntVector(std::uint64_t size, unsigned width, ValueAt&& value_at)
        : words_((size * width + 63) / 64 + 1, 0), size_(size), width_(width) {
        for (std::uint64_t i = 0; i < size; ++i) set(i, value_at(i));
    }

    // Packs `values` at the width of the largest.
    explicit IntVector(const std::vector<std::uint64_t>& values)
        : IntVector(values.size(), width_for(values), [&](std::uint64_t i) { return values[i]; }) {}

    // The width that holds every value up to `largest`.
    static unsigned width_for(std::uint64_t largest) { return static_cast<unsigned>(std::bit_width(largest)); }

    std::uint64_t size() const { return size_; }
    unsigned width() const { return width_; }

    // Entry i; unchecked, i < size.
    std::uint64_t operator[](std::uint64_t i) const {
        if (width_ == 0) return 0;
        const std::uint64_t bit = i * width_;
        const std::uint64_t word = bit / 64;
        const unsigned shift = bit % 64;
        std::uint64_t value = words_[word] >> shift;
        // A shift by 64 is undefined: an entry that starts a word needs no high part.
        if (shift != 0) value |= words_[word + 1] << (64 - shift);
        return value & mask();
    }

    std::uint64_t size_in_bytes() const { return words_.size() * sizeof(std::uint64_t); }

private:
    static unsigned width_for(const std::vector<std::uint64_t>& values) {
        std::uint64_t largest = 0;
        for (const std::uint64_t value : values) largest = value > largest ? value : largest;
        return width_for(largest);
    }

    std::uint64_t mask() const { return width_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width_) - 1; }

    void set(std::uint64_t i, std::uint64_t value) {
        const std::uint64_t bit = i * width_;
        const std::uint64_t word = bit / 64;
        const unsigned shift = bit % 64;
        words_[word] |= value << shift;
        if (shift != 0 && shift + width_ > 64) words_[word + 1] |= value >> (64 - shift);
    }

    std::vector<std::uint64_t> words_;
    std::uint64_t size_ = 0;
    unsigned width_ = 0;
};

}  // namespace textrove
