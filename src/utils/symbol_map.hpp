// SymbolMap: a map from Symbol to a 64-bit value, for the per-Symbol tables
// of the index (the wavelet matrix's `starts`, the FM-index's `c_table`).
//
// For 8- and 16-bit Elements the map is a dense array indexed by the Symbol
// key, sized by the largest key inserted (at most 257 or 65,537 entries):
// one load per lookup. For wider Elements, whose alphabet can reach 2^32, it
// is a hash map. The map is only filled and looked up, never iterated.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "symbol.hpp"

namespace textrove {

template <std::unsigned_integral Element>
class SymbolMap {
public:
    using Sym = Symbol<Element>;
    static constexpr bool is_dense = sizeof(Element) <= 2;

    // Inserts symbol -> value unless the symbol is present: the first
    // insertion wins.
    void insert_if_absent(Sym symbol, std::uint64_t value) {
        if constexpr (is_dense) {
            const std::size_t key = symbol.key();
            if (key >= dense_.size()) dense_.resize(key + 1, missing);
            if (dense_[key] == missing) {
                dense_[key] = value;
                ++size_;
            }
        } else {
            if (sparse_.try_emplace(symbol.key(), value).second) ++size_;
        }
    }

    std::optional<std::uint64_t> find(Sym symbol) const {
        if constexpr (is_dense) {
            const std::size_t key = symbol.key();
            if (key >= dense_.size() || dense_[key] == missing) return std::nullopt;
            return dense_[key];
        } else {
            const auto it = sparse_.find(symbol.key());
            if (it == sparse_.end()) return std::nullopt;
            return it->second;
        }
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    std::uint64_t size_in_bytes() const {
        if constexpr (is_dense) {
            return dense_.size() * sizeof(std::uint64_t);
        } else {
            return sparse_.size() * (sizeof(typename Sym::Key) + sizeof(std::uint64_t) + 2 * sizeof(void*));
        }
    }

private:
    static constexpr std::uint64_t missing = std::numeric_limits<std::uint64_t>::max();

    std::vector<std::uint64_t> dense_;
    std::unordered_map<typename Sym::Key, std::uint64_t> sparse_;
    std::size_t size_ = 0;
};

}  // namespace textrove
