// LeafSymbols: the Symbol of each leaf of a Huffman wavelet matrix and the
// leaf of each Symbol, for leaves numbered 0 .. size() - 1.
//
// Two layouts, chosen by how the leaves are numbered:
//   - symbol order: where the leaves' Symbols increase with their numbers,
//     there are at least `symbol_order_min_leaves` of them, and the largest
//     key is below 64 per leaf. A BitVector over the keys marks those
//     present: the leaf of a Symbol is the rank of its key, the Symbol of a
//     leaf the select of its number. That costs about 2.1 bits per key of
//     the range (the bits, their rank directory and select samples), 0.3
//     bytes per Symbol for a million code points, where the tables take a
//     packed key and a packed leaf number per Symbol, 5.5 bytes.
//   - tables: each leaf's key packed at the width of the largest, and a
//     SymbolMap from Symbol to leaf. Lookups read one or two cache lines.
// The first is for alphabets of tens of thousands of Symbols and more,
// whose tables can outweigh the sequence's own bits; below that, the tables
// are small and a lookup costs less than a rank.
// A lone Symbol's matrix has an unused second leaf holding the same Symbol:
// the Symbol maps to leaf 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "succinct/bit_vector.hpp"
#include "succinct/int_vector.hpp"
#include "succinct/symbol.hpp"
#include "succinct/symbol_map.hpp"

namespace textrove {

template <std::unsigned_integral Element>
class LeafSymbols {
public:
    using Sym = Symbol<Element>;

    // Alphabets from this size on may take the symbol-order layout.
    static constexpr std::uint64_t symbol_order_min_leaves = std::uint64_t{1} << 16;
    // Whether `leaves` leaves in Symbol order, the largest with key
    // `largest_key`, take the symbol-order layout.
    static constexpr bool symbol_order_fits(std::uint64_t leaves, std::uint64_t largest_key) {
        return leaves >= symbol_order_min_leaves && largest_key / 64 < leaves;
    }

    LeafSymbols() = default;
    // The Symbols of leaves 0, 1, ... by their keys; none when two leaves
    // hold the same Symbol (but for the lone Symbol's unused second leaf:
    // two leaves, both holding it).
    static std::optional<LeafSymbols> of_keys(const std::vector<std::uint64_t>& keys_by_leaf);

    std::uint64_t size() const { return size_; }
    bool in_symbol_order() const { return std::holds_alternative<InSymbolOrder>(layout_); }

    std::optional<std::uint64_t> leaf_of(Sym symbol) const {
        if (const auto* tables = std::get_if<Tables>(&layout_)) return tables->leaf_of.find(symbol);
        const BitVector& present_keys = std::get_if<InSymbolOrder>(&layout_)->present_keys;
        const std::uint64_t key = symbol.key();
        if (key >= present_keys.len() || !present_keys.get(key)) return std::nullopt;
        return present_keys.rank1(key);
    }
    // For leaf < size().
    Sym symbol(std::uint64_t leaf) const {
        if (const auto* tables = std::get_if<Tables>(&layout_)) {
            return Sym::from_key(static_cast<typename Sym::Key>(tables->keys[leaf]));
        }
        return symbol_in_order(leaf);
    }
    // The largest key held; 0 when there are no leaves.
    std::uint64_t largest_key() const { return size_ == 0 ? 0 : largest_key_; }

    std::uint64_t size_in_bytes() const {
        if (const auto* ordered = std::get_if<InSymbolOrder>(&layout_)) return ordered->present_keys.size_in_bytes();
        const Tables& tables = std::get<Tables>(layout_);
        return tables.keys.size_in_bytes() + tables.leaf_of.size_in_bytes();
    }

private:
    // Out of line: the tables' lookups sit in the loops of every LF walk.
    [[gnu::noinline]] Sym symbol_in_order(std::uint64_t leaf) const {
        const BitVector& present_keys = std::get_if<InSymbolOrder>(&layout_)->present_keys;
        return Sym::from_key(static_cast<typename Sym::Key>(**present_keys.select(true, leaf + 1)));
    }

    struct Tables {
        IntVector keys;  // by leaf
        SymbolMap<Element> leaf_of;
    };
    struct InSymbolOrder {
        BitVector present_keys;
    };

    std::variant<Tables, InSymbolOrder> layout_;
    std::uint64_t size_ = 0;
    std::uint64_t largest_key_ = 0;
};

template <std::unsigned_integral Element>
auto LeafSymbols<Element>::of_keys(const std::vector<std::uint64_t>& keys_by_leaf) -> std::optional<LeafSymbols> {
    LeafSymbols symbols;
    symbols.size_ = keys_by_leaf.size();
    if (keys_by_leaf.empty()) return symbols;
    symbols.largest_key_ = *std::max_element(keys_by_leaf.begin(), keys_by_leaf.end());
    const bool increasing =
        std::adjacent_find(keys_by_leaf.begin(), keys_by_leaf.end(),
                           [](std::uint64_t a, std::uint64_t b) { return a >= b; }) == keys_by_leaf.end();
    if (increasing && symbol_order_fits(keys_by_leaf.size(), symbols.largest_key_)) {
        std::uint64_t next = 0;
        symbols.layout_ = InSymbolOrder{BitVector(symbols.largest_key_ + 1, [&](std::uint64_t key) {
            const bool present = keys_by_leaf[next] == key;
            next += present;
            return present;
        })};
        return symbols;
    }
    const bool lone_symbol = keys_by_leaf.size() == 2 && keys_by_leaf[0] == keys_by_leaf[1];
    std::vector<std::pair<Sym, std::uint64_t>> entries;
    entries.reserve(keys_by_leaf.size());
    for (std::uint64_t leaf = 0; leaf < (lone_symbol ? 1 : keys_by_leaf.size()); ++leaf) {
        entries.emplace_back(Sym::from_key(static_cast<typename Sym::Key>(keys_by_leaf[leaf])), leaf);
    }
    std::sort(entries.begin(), entries.end());
    if (std::adjacent_find(entries.begin(), entries.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }) != entries.end()) {
        return std::nullopt;
    }
    symbols.layout_ = Tables{IntVector(keys_by_leaf), SymbolMap<Element>(std::move(entries))};
    return symbols;
}

}  // namespace textrove
