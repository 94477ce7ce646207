// IntVector: an immutable array of unsigned integers packed at a fixed bit
// width, the width of its largest value.
//
// Entry i occupies bits [i·width, (i + 1)·width) of a sequence of 64-bit
// words, least significant first; an entry may straddle two words. One
// padding word after the last lets a read always load two words.
//
// Space: size·width bits, rounded up to whole words, plus one word.
// Time: a read is two word loads, three shifts and a mask, without a
// branch. As in sdsl-lite's int_vector, with the width fixed at construction.
// Saved (`save`, `load`) as its size, width and words, which a loaded vector
// reads in place from the archive.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "runtime/result.hpp"
#include "storage/archive.hpp"
#include "storage/shared_array.hpp"

namespace textrove {

class IntVector {
public:
    // Selects the constructor that takes entries out of order.
    struct Scattered {};

    IntVector() : IntVector(Scattered{}, 0, 0, [](auto) {}) {}

    // Packs value_at(0), ..., value_at(size - 1), each below 2^width.
    template <class ValueAt>
    IntVector(std::uint64_t size, unsigned width, ValueAt&& value_at)
        : IntVector(Scattered{}, size, width, [&](auto put) {
              for (std::uint64_t i = 0; i < size; ++i) put(i, value_at(i));
          }) {}

    // Packs the entries that fill(put) gives by put(i, value), in any order,
    // each below 2^width and at most once; the others are 0. For values that
    // come out of order, without an unpacked array of them first.
    template <class Fill>
    IntVector(Scattered, std::uint64_t size, unsigned width, Fill&& fill) : size_(size), width_(width) {
        std::vector<std::uint64_t> words(word_count(size, width), 0);
        fill([&](std::uint64_t i, std::uint64_t value) { set<false>(words, i, value); });
        words_ = SharedArray<std::uint64_t>(std::move(words));
    }

    // The same, where fill may call put from several threads at once (for
    // different entries), all of them done when fill returns: neighbouring
    // entries share words, so each put ORs its bits in atomically.
    struct ScatteredConcurrently {};
    template <class Fill>
    IntVector(ScatteredConcurrently, std::uint64_t size, unsigned width, Fill&& fill) : size_(size), width_(width) {
        std::vector<std::uint64_t> words(word_count(size, width), 0);
        fill([&](std::uint64_t i, std::uint64_t value) { set<true>(words, i, value); });
        words_ = SharedArray<std::uint64_t>(std::move(words));
    }

    // Packs `values` at the width of the largest.
    explicit IntVector(const std::vector<std::uint64_t>& values)
        : IntVector(values.size(), width_for(values), [&](std::uint64_t i) { return values[i]; }) {}

    // The width that holds every value up to `largest`.
    static unsigned width_for(std::uint64_t largest) { return static_cast<unsigned>(std::bit_width(largest)); }

    std::uint64_t size() const { return size_; }
    unsigned width() const { return width_; }

    // Entry i; unchecked, i < size. Always inlined: a loop over every entry
    // (the bounds check of a load's samples) called it otherwise, and spent
    // a sixth of its time on the calls.
    [[gnu::always_inline]] std::uint64_t operator[](std::uint64_t i) const {
        if (width_ == 0) return 0;
        const std::uint64_t bit = i * width_;
        const std::uint64_t word = bit / 64;
        const unsigned shift = bit % 64;
        // The high part is the next word shifted left by 64 - shift, in two
        // steps, so that an entry that starts a word (shift 0, where a shift
        // by 64 would be undefined) takes none of it, without a branch that
        // entries at scattered indexes would mispredict.
        const std::uint64_t high = (words_[word + 1] << 1) << (63 - shift);
        return ((words_[word] >> shift) | high) & mask();
    }

    std::uint64_t size_in_bytes() const { return words_.size() * sizeof(std::uint64_t); }

    void save(ArchiveWriter& archive) const {
        archive.add_fields({size_, width_});
        archive.add(SectionTag::packed_integers, words_.span());
    }
    // ValueError when the words do not fit the size and width, or hold bits
    // past the last entry.
    static Result<IntVector> load(ArchiveReader& archive) {
        TRY(const SharedArray<std::uint64_t> fields, archive.next_fields(2));
        IntVector vector;
        TRY(vector.words_, archive.next<std::uint64_t>(SectionTag::packed_integers));
        const std::uint64_t size = fields[0];
        const std::uint64_t width = fields[1];
        // The size is bounded by the words before it is multiplied.
        if (width > 64 || vector.words_.empty() || (width != 0 && size > (vector.words_.size() - 1) * 64 / width) ||
            vector.words_.size() != word_count(size, static_cast<unsigned>(width))) {
            return damaged("index file damaged: packed integers do not match their count and width");
        }
        vector.size_ = size;
        vector.width_ = static_cast<unsigned>(width);
        const std::uint64_t used_bits = size * width;
        const std::uint64_t last_used = used_bits / 64;
        const bool stray_bits = (used_bits % 64 != 0 && vector.words_[last_used] >> (used_bits % 64) != 0) ||
                                std::any_of(vector.words_.begin() + last_used + (used_bits % 64 != 0),
                                            vector.words_.end(), [](std::uint64_t word) { return word != 0; });
        if (stray_bits) return damaged("index file damaged: packed integers have bits past their end");
        return vector;
    }

private:
    static std::uint64_t word_count(std::uint64_t size, unsigned width) { return (size * width + 63) / 64 + 1; }

    static unsigned width_for(const std::vector<std::uint64_t>& values) {
        std::uint64_t largest = 0;
        for (const std::uint64_t value : values) largest = value > largest ? value : largest;
        return width_for(largest);
    }

    std::uint64_t mask() const { return width_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width_) - 1; }

    template <bool atomically>
    void set(std::vector<std::uint64_t>& words, std::uint64_t i, std::uint64_t value) const {
        const auto put_bits = [](std::uint64_t& word, std::uint64_t bits) {
            if constexpr (atomically) {
                std::atomic_ref<std::uint64_t>(word).fetch_or(bits, std::memory_order_relaxed);
            } else {
                word |= bits;
            }
        };
        const std::uint64_t bit = i * width_;
        const std::uint64_t word = bit / 64;
        const unsigned shift = bit % 64;
        put_bits(words[word], value << shift);
        if (shift != 0 && shift + width_ > 64) put_bits(words[word + 1], value >> (64 - shift));
    }

    SharedArray<std::uint64_t> words_;
    std::uint64_t size_ = 0;
    unsigned width_ = 0;
};

}  // namespace textrove
