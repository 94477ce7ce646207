// SymbolMap: an immutable map from Symbol to a 64-bit value, for the
// per-Symbol tables of the index (the Huffman wavelet matrix's leaf of each
// Symbol, the plain wavelet matrix's run starts).
//
// Built at once from all its entries, it takes the smallest of three layouts
// that the keys allow, so that a table costs O(entries), never O(largest key):
//   - `array`: an array indexed by key, of each value plus one (0 where the
//     key is absent) packed at the width of the largest, one packed read per
//     lookup, while the largest key is below max(257, 4·entries). Every
//     8-bit alphabet fits (at most 257 keys), in a few cache lines.
//   - `ranked_bits`: a BitVector over the keys marking those present, and
//     the values packed at the width of the largest, in key order; a lookup
//     reads one bit-vector block (the bit and its rank) and one packed entry.
//     Taken while the largest key is below 64·entries: alphabets that fill
//     much of their key range (CJK text, an index over every code point), at
//     most 9 bytes per entry for the bits plus the packed value, where a hash
//     table takes 32 or more.
//   - `hash_table`: open addressing with linear probing, kept at most half
//     full, for a few keys spread over a wide range (a 32-bit alphabet of a
//     few emoji, two CJK characters): a lookup usually reads one cache line,
//     where a node-based hash map follows a pointer.
// Lookups sit on the path of every LF step and every backward-search step.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "bit_vector.hpp"
#include "int_vector.hpp"
#include "result.hpp"
#include "symbol.hpp"

namespace textrove {

template <std::unsigned_integral Element>
class SymbolMap {
public:
    using Sym = Symbol<Element>;
    using Entry = std::pair<Sym, std::uint64_t>;
    enum class Layout { array, ranked_bits, hash_table };

    SymbolMap() = default;
    // The map of `entries`, which hold each Symbol at most once, in any order.
    explicit SymbolMap(std::vector<Entry> entries);

    std::optional<std::uint64_t> find(Sym symbol) const {
        const std::uint64_t key = symbol.key();
        switch (layout_) {
            case Layout::array: {
                if (key >= array_.size()) return std::nullopt;
                const std::uint64_t value_plus_one = array_[key];
                if (value_plus_one == 0) return std::nullopt;
                return value_plus_one - 1;
            }
            case Layout::ranked_bits:
                if (key >= present_keys_.len() || !present_keys_.get(key)) return std::nullopt;
                return ranked_values_[present_keys_.rank1(key)];
            case Layout::hash_table: {
                const Slot& slot = slots_[probe(symbol.key())];
                if (slot.value == missing) return std::nullopt;
                return slot.value;
            }
        }
        return std::nullopt;
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    Layout layout() const { return layout_; }

    std::uint64_t size_in_bytes() const {
        return array_.size_in_bytes() + present_keys_.size_in_bytes() + ranked_values_.size_in_bytes() +
               slots_.size() * sizeof(Slot);
    }

private:
    static constexpr std::uint64_t missing = std::numeric_limits<std::uint64_t>::max();
    // Keys below this always take the array: the whole 8-bit alphabet.
    static constexpr std::uint64_t always_array_keys = 257;
    static constexpr std::uint64_t array_keys_per_entry = 4;
    static constexpr std::uint64_t ranked_keys_per_entry = 64;

    // A hash table slot; empty while its value is `missing`.
    struct Slot {
        typename Sym::Key key = 0;
        std::uint64_t value = missing;
    };

    // The slot holding `key`, or the empty slot where it belongs. The table
    // size is a power of two and never full.
    std::size_t probe(typename Sym::Key key) const {
        // Fibonacci hashing: the high bits of key times 2^64 / golden ratio.
        const std::size_t mask = slots_.size() - 1;
        const int hash_shift = 64 - std::countr_zero(slots_.size());
        std::size_t i = static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> hash_shift) & mask;
        while (slots_[i].value != missing && slots_[i].key != key) i = (i + 1) & mask;
        return i;
    }

    Layout layout_ = Layout::array;
    IntVector array_;
    BitVector present_keys_;
    IntVector ranked_values_;
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

template <std::unsigned_integral Element>
SymbolMap<Element>::SymbolMap(std::vector<Entry> entries) : size_(entries.size()) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    const auto repeated = std::adjacent_find(entries.begin(), entries.end(),
                                             [](const Entry& a, const Entry& b) { return a.first == b.first; });
    if (repeated != entries.end()) throw InvariantViolation("a Symbol mapped twice");
    if (entries.empty()) return;

    std::uint64_t largest = 0;
    for (const auto& [symbol, value] : entries) largest = std::max(largest, value);
    if (largest == missing) throw InvariantViolation("a SymbolMap value out of range");
    const std::uint64_t key_range = std::uint64_t{entries.back().first.key()} + 1;
    if (key_range <= std::max<std::uint64_t>(always_array_keys, array_keys_per_entry * size_)) {
        layout_ = Layout::array;
        array_ = IntVector(IntVector::Scattered{}, key_range, IntVector::width_for(largest + 1), [&](auto put) {
            for (const auto& [symbol, value] : entries) put(symbol.key(), value + 1);
        });
    } else if (key_range <= ranked_keys_per_entry * size_) {
        layout_ = Layout::ranked_bits;
        present_keys_ = BitVector(
            key_range,
            [&, next = std::size_t{0}](std::uint64_t key) mutable {
                const bool present = entries[next].first.key() == key;
                next += present;
                return present;
            },
            BitVector::SelectSamples::dropped);
        ranked_values_ =
            IntVector(size_, IntVector::width_for(largest), [&](std::uint64_t i) { return entries[i].second; });
    } else {
        layout_ = Layout::hash_table;
        slots_.resize(std::max<std::size_t>(16, std::bit_ceil(2 * size_)));
        for (const auto& [symbol, value] : entries) slots_[probe(symbol.key())] = {symbol.key(), value};
    }
}

}  // namespace textrove
