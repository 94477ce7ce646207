// Element sequences read as Symbol sequences: patterns for backward search,
// and a text followed by its sentinel for construction.
#pragma once

#include <span>
#include <vector>

#include "utils/symbol.hpp"

namespace textrove {

enum class Anchor {
    none,        // the pattern may end anywhere
    at_sentinel  // the pattern must be followed by a sentinel (end of a text)
};

template <std::unsigned_integral Element>
std::vector<Symbol<Element>> pattern_symbols(std::span<const Element> pattern, Anchor anchor) {
    std::vector<Symbol<Element>> symbols;
    symbols.reserve(pattern.size() + 1);
    for (const Element element : pattern) symbols.push_back(Symbol<Element>::element(element));
    if (anchor == Anchor::at_sentinel) symbols.push_back(Symbol<Element>::sentinel());
    return symbols;
}

// A text followed by one sentinel, as a Symbol sequence computed on access:
// construction reads the caller's elements in place instead of a Symbol copy
// of the text, which would take 2 to 8 bytes per element.
template <std::unsigned_integral Element>
struct TextWithSentinel {
    std::span<const Element> text;

    std::size_t size() const { return text.size() + 1; }
    // The Elements, without the sentinel.
    const Element* data() const { return text.data(); }
    Symbol<Element> operator[](std::size_t i) const {
        return i < text.size() ? Symbol<Element>::element(text[i]) : Symbol<Element>::sentinel();
    }
};

}  // namespace textrove
