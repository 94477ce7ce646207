// Turning a caller's Element pattern into the Symbol sequence that backward
// search reads.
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

}  // namespace textrove
