// Element sequences read as Symbol sequences: patterns for backward search,
// a text followed by its sentinel and documents joined by sentinels, for
// construction.
#pragma once

#include <concepts>
#include <cstdint>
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

// Documents joined into one Symbol sequence with a sentinel after each
// (D0 $ D1 $ ... Dk-1 $), computed on access from one copy of their Elements
// (a sentinel's slot holds 0) and one bit per position marking the
// sentinels: n·(Element width + 1/8) bytes, where a Symbol per position would
// take twice the Element width. Documents of narrower units are zero-extended
// as they are appended, so mixed widths need no copy of their own.
template <std::unsigned_integral Element>
class JoinedDocuments {
public:
    JoinedDocuments() : starts_{0} {}
    // Joins `documents`, sized exactly.
    explicit JoinedDocuments(std::span<const std::span<const Element>> documents) : JoinedDocuments() {
        std::uint64_t elements = 0;
        for (const auto& document : documents) elements += document.size();
        reserve(documents.size(), elements);
        for (const auto& document : documents) append(document);
    }

    // Makes room for `documents` more documents of `elements` Elements in all.
    void reserve(std::uint64_t documents, std::uint64_t elements) {
        const std::uint64_t length = size() + elements + documents;
        elements_.reserve(length);
        sentinels_.reserve((length + 63) / 64);
        starts_.reserve(starts_.size() + documents);
    }
    // Appends a document and its sentinel.
    template <std::unsigned_integral Unit>
    requires(sizeof(Unit) <= sizeof(Element)) void append(std::span<const Unit> document) {
        elements_.insert(elements_.end(), document.begin(), document.end());
        elements_.push_back(0);
        sentinels_.resize((elements_.size() + 63) / 64, 0);
        sentinels_[(elements_.size() - 1) / 64] |= std::uint64_t{1} << ((elements_.size() - 1) % 64);
        starts_.push_back(elements_.size());
    }

    std::size_t size() const { return elements_.size(); }
    // The Elements, with 0 in the sentinels' slots.
    const Element* data() const { return elements_.data(); }
    Symbol<Element> operator[](std::size_t i) const {
        return (sentinels_[i / 64] >> (i % 64)) & 1 ? Symbol<Element>::sentinel()
                                                    : Symbol<Element>::element(elements_[i]);
    }
    // Where each document starts, then the sequence's length.
    const std::vector<std::uint64_t>& starts() const { return starts_; }

private:
    std::vector<Element> elements_;
    std::vector<std::uint64_t> sentinels_;
    std::vector<std::uint64_t> starts_;
};

}  // namespace textrove
