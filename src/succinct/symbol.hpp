// Symbol: the value type of every sequence the index sorts or stores.
//
// A Symbol is either the sentinel or one Element value. It is stored as its
// bucket key, an integer one size wider than the Element: 0 for the sentinel
// and value + 1 for an Element. The key order is the Symbol order (the
// sentinel first, then Elements by unsigned value, all sentinels equal), so
// comparisons are plain integer comparisons and the key indexes bucket
// tables directly. An Element of value 0 has key 1 and never meets the
// sentinel. The 64-bit instantiation serves the suffix sorter's reduced
// sequences, whose names are below the text length and so never overflow.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace textrove {

template <std::unsigned_integral Element>
struct SymbolKeyOf;
template <>
struct SymbolKeyOf<std::uint8_t> {
    using type = std::uint16_t;
};
template <>
struct SymbolKeyOf<std::uint16_t> {
    using type = std::uint32_t;
};
template <>
struct SymbolKeyOf<std::uint32_t> {
    using type = std::uint64_t;
};
template <>
struct SymbolKeyOf<std::uint64_t> {
    using type = std::uint64_t;
};

template <std::unsigned_integral ElementType>
class Symbol {
public:
    using Element = ElementType;
    using Key = typename SymbolKeyOf<Element>::type;

    constexpr Symbol() = default;
    static constexpr Symbol sentinel() { return Symbol(Key{0}); }
    static constexpr Symbol element(Element value) { return Symbol(static_cast<Key>(Key(value) + 1)); }
    static constexpr Symbol from_key(Key key) { return Symbol(key); }

    constexpr bool is_sentinel() const { return key_ == 0; }
    // Precondition: not the sentinel.
    constexpr Element value() const { return static_cast<Element>(key_ - 1); }
    constexpr Key key() const { return key_; }

    friend constexpr auto operator<=>(Symbol, Symbol) = default;

private:
    constexpr explicit Symbol(Key key) : key_(key) {}
    Key key_ = 0;
};

// The number of keys a Symbol of Element takes: the sentinel's and one per
// Element value. Tables by key up to that of 16-bit Symbols (256 KiB of
// 32-bit entries) are cheap enough to build for any text.
template <std::unsigned_integral Element>
inline constexpr std::uint64_t symbol_keys = (std::uint64_t{1} << (8 * sizeof(Element))) + 1;

// A random-access sequence of Symbols: a span or vector of them, or a view
// that computes them (such as a text followed by a sentinel).
template <class Sequence, class Element>
concept SymbolSequence = requires(const Sequence& sequence, std::size_t i) {
    { sequence.size() } -> std::convertible_to<std::size_t>;
    { sequence[i] } -> std::convertible_to<Symbol<Element>>;
};

// The largest Symbol of a sequence; the sentinel for an empty one.
template <std::unsigned_integral Element, SymbolSequence<Element> Sequence>
constexpr Symbol<Element> largest_symbol(const Sequence& symbols) {
    Symbol<Element> largest = Symbol<Element>::sentinel();
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const Symbol<Element> symbol = symbols[i];
        largest = largest < symbol ? symbol : largest;
    }
    return largest;
}

}  // namespace textrove
