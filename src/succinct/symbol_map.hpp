// SymbolMap: an immutable map from Symbol to a 64-bit value, for the
// per-Symbol tables of the index (the Huffman wavelet matrix's leaf of each
// Symbol, the plain wavelet matrix's run starts).
//
// Built at once from all its entries, it takes one of three layouts by how
// the keys spread, so that a table costs O(entries), never O(largest key):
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
// Lookups sit on the path of every backward-search step.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/result.hpp"
#include "succinct/bit_vector.hpp"
#include "succinct/int_vector.hpp"
#include "succinct/symbol.hpp"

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
        if (const auto* array = std::get_if<Array>(&layout_)) {
            if (key >= array->values_plus_one.size()) return std::nullopt;
            const std::uint64_t value_plus_one = array->values_plus_one[key];
            if (value_plus_one == 0) return std::nullopt;
            return value_plus_one - 1;
        }
        if (const auto* ranked = std::get_if<RankedBits>(&layout_)) {
            if (key >= ranked->present_keys.len() || !ranked->present_keys.get(key)) return std::nullopt;
            return ranked->values[ranked->present_keys.rank1(key)];
        }
        const HashTable& table = std::get<HashTable>(layout_);
        const Slot& slot = table.slots[table.probe(symbol.key())];
        if (slot.value == missing) return std::nullopt;
        return slot.value;
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    Layout layout() const { return static_cast<Layout>(layout_.index()); }

    std::uint64_t size_in_bytes() const {
        if (const auto* array = std::get_if<Array>(&layout_)) return array->values_plus_one.size_in_bytes();
        if (const auto* ranked = std::get_if<RankedBits>(&layout_)) {
            return ranked->present_keys.size_in_bytes() + ranked->values.size_in_bytes();
        }
        return std::get<HashTable>(layout_).slots.size() * sizeof(Slot);
    }

private:
    static constexpr std::uint64_t missing = std::numeric_limits<std::uint64_t>::max();
    // Keys below this always take the array: the whole 8-bit alphabet.
    static constexpr std::uint64_t always_array_keys = symbol_keys<std::uint8_t>;
    static constexpr std::uint64_t array_keys_per_entry = 4;
    static constexpr std::uint64_t ranked_keys_per_entry = 64;

    // A hash table slot; empty while its value is `missing`.
    struct Slot {
        typename Sym::Key key = 0;
        std::uint64_t value = missing;
    };

    // The layouts, in the order of `Layout`; a map holds only its own.
    struct Array {
        IntVector values_plus_one;  // by key; 0 where the key is absent
    };
    struct RankedBits {
        BitVector present_keys;
        IntVector values;  // in key order
    };
    struct HashTable {
        std::vector<Slot> slots;  // a power of two of them, at most half full

        // The slot holding `key`, or the empty slot where it belongs.
        std::size_t probe(typename Sym::Key key) const {
            // Fibonacci hashing: the high bits of key times 2^64 / golden ratio.
            const std::size_t mask = slots.size() - 1;
            const int hash_shift = 64 - std::countr_zero(slots.size());
            std::size_t i = static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> hash_shift) & mask;
            while (slots[i].value != missing && slots[i].key != key) i = (i + 1) & mask;
            return i;
        }
    };

    std::variant<Array, RankedBits, HashTable> layout_;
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
        layout_ = Array{IntVector(IntVector::Scattered{}, key_range, IntVector::width_for(largest + 1), [&](auto put) {
            for (const auto& [symbol, value] : entries) put(symbol.key(), value + 1);
        })};
    } else if (key_range <= ranked_keys_per_entry * size_) {
        layout_ = RankedBits{
            BitVector(
                key_range,
                [&, next = std::size_t{0}](std::uint64_t key) mutable {
                    const bool present = entries[next].first.key() == key;
                    next += present;
                    return present;
                },
                BitVector::SelectSamples::dropped),
            IntVector(size_, IntVector::width_for(largest), [&](std::uint64_t i) { return entries[i].second; })};
    } else {
        HashTable& table = layout_.template emplace<HashTable>();
        table.slots.resize(std::max<std::size_t>(16, std::bit_ceil(2 * size_)));
        for (const auto& [symbol, value] : entries) table.slots[table.probe(symbol.key())] = {symbol.key(), value};
    }
}

}  // namespace textrove
