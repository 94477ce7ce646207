// SymbolMap: a map from Symbol to a 64-bit value, for the per-Symbol tables
// of the index (the FM-index's `c_table`, the wavelet matrices' run starts
// and leaves).
//
// While the keys are small beside the number of entries, the map is a dense
// array indexed by the Symbol key, sized by the largest key inserted: one
// load per lookup. An 8-bit alphabet always fits (at most 257 keys). Once a
// key would make the array more than `dense_slots_per_entry` times larger
// than the entries need (a few CJK characters, whose keys reach 40,000, or
// any 32-bit alphabet), the map becomes an open-addressing hash table with
// linear probing, kept at most half full: a lookup usually reads one cache
// line, where a node-based hash map follows a pointer. So a table costs
// O(entries), never O(largest key). Lookups sit on the path of every LF
// step and every backward-search step. The map is only filled and looked
// up, never iterated.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "symbol.hpp"

namespace textrove {

template <std::unsigned_integral Element>
class SymbolMap {
public:
    using Sym = Symbol<Element>;

    // Inserts symbol -> value unless the symbol is present: the first
    // insertion wins.
    void insert_if_absent(Sym symbol, std::uint64_t value) {
        if (dense_) {
            const std::size_t key = symbol.key();
            if (key >= dense_values_.size()) {
                if (key >= std::max<std::size_t>(always_dense_keys, dense_slots_per_entry * (size_ + 1))) {
                    become_sparse();
                    insert_if_absent(symbol, value);
                    return;
                }
                dense_values_.resize(key + 1, missing);
            }
            if (dense_values_[key] == missing) {
                dense_values_[key] = value;
                ++size_;
            }
        } else {
            if (2 * (size_ + 1) > sparse_.size()) grow();
            Slot& slot = sparse_[probe(symbol.key())];
            if (slot.value == missing) {
                slot = {symbol.key(), value};
                ++size_;
            }
        }
    }

    std::optional<std::uint64_t> find(Sym symbol) const {
        if (dense_) {
            const std::size_t key = symbol.key();
            if (key >= dense_values_.size() || dense_values_[key] == missing) return std::nullopt;
            return dense_values_[key];
        }
        if (sparse_.empty()) return std::nullopt;
        const Slot& slot = sparse_[probe(symbol.key())];
        if (slot.value == missing) return std::nullopt;
        return slot.value;
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // Whether the map is a dense array (else a hash table).
    bool is_dense() const { return dense_; }

    std::uint64_t size_in_bytes() const {
        return dense_values_.size() * sizeof(std::uint64_t) + sparse_.size() * sizeof(Slot);
    }

private:
    static constexpr std::uint64_t missing = std::numeric_limits<std::uint64_t>::max();

    // A hash table slot; empty while its value is `missing`.
    struct Slot {
        typename Sym::Key key = 0;
        std::uint64_t value = missing;
    };

    // The slot holding `key`, or the empty slot where it belongs. The table
    // size is a power of two and never full.
    std::size_t probe(typename Sym::Key key) const {
        // Fibonacci hashing: the high bits of key times 2^64 / golden ratio.
        const std::size_t mask = sparse_.size() - 1;
        const int hash_shift = 64 - std::countr_zero(sparse_.size());
        std::size_t i = static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> hash_shift) & mask;
        while (sparse_[i].value != missing && sparse_[i].key != key) i = (i + 1) & mask;
        return i;
    }

    // Doubles the table (16 slots at first) and reinserts every entry.
    void grow() {
        std::vector<Slot> old =
            std::exchange(sparse_, std::vector<Slot>(std::max<std::size_t>(16, 2 * sparse_.size())));
        for (const Slot& slot : old) {
            if (slot.value != missing) sparse_[probe(slot.key)] = slot;
        }
    }

    // Moves every entry of the dense array into the hash table.
    void become_sparse() {
        const std::vector<std::uint64_t> values = std::exchange(dense_values_, {});
        dense_ = false;
        size_ = 0;
        for (std::size_t key = 0; key < values.size(); ++key) {
            if (values[key] == missing) continue;
            insert_if_absent(Sym::from_key(static_cast<typename Sym::Key>(key)), values[key]);
        }
    }

    // Keys below this always stay dense: the whole 8-bit alphabet.
    static constexpr std::size_t always_dense_keys = 257;
    static constexpr std::size_t dense_slots_per_entry = 4;

    // 32-bit alphabets start sparse: their keys are rarely small.
    bool dense_ = sizeof(Element) <= 2;
    std::vector<std::uint64_t> dense_values_;
    std::vector<Slot> sparse_;
    std::size_t size_ = 0;
};

}  // namespace textrove
