// Element sequences read as Symbol sequences: patterns for backward search,
// a text followed by its sentinel and documents joined by sentinels, for
// construction.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "runtime/interruption.hpp"
#include "runtime/result.hpp"
#include "succinct/symbol.hpp"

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

// Many patterns as Symbol sequences computed on access, without a copy:
// patterns[i] has size() Symbols, its Elements, then a sentinel when the
// patterns are anchored at the end of a text. What a batch of backward
// searches reads (BaseFMIndex::range_search_many).
template <std::unsigned_integral Element>
struct PatternsAsSymbols {
    struct Pattern {
        std::span<const Element> elements;
        bool anchored;
        std::uint64_t size() const { return elements.size() + anchored; }
        Symbol<Element> operator[](std::uint64_t i) const {
            return i < elements.size() ? Symbol<Element>::element(elements[i]) : Symbol<Element>::sentinel();
        }
    };

    std::span<const std::span<const Element>> patterns;
    Anchor anchor;

    std::size_t size() const { return patterns.size(); }
    Pattern operator[](std::size_t i) const { return {patterns[i], anchor == Anchor::at_sentinel}; }
};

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

// Elements at or above this are not ranked: the table from Element to rank
// is indexed by value (2^21 covers every Unicode code point).
inline constexpr std::uint64_t rank_table_limit = std::uint64_t{1} << 21;

// Documents joined into one Symbol sequence with a sentinel after each
// (D0 $ D1 $ ... Dk-1 $), computed on access from one copy of their Elements
// (a sentinel's slot holds 0) and one bit per position marking the
// sentinels. Where `Stored` is narrower than `Element`, the copy holds each
// Element's rank among the documents' distinct Elements (`alphabet`, sorted)
// instead of the Element: a list of ASCII documents with one emoji in it is
// stored at a byte per position, not four. So the copy takes
// n·(sizeof(Stored) + 1/8) bytes, where a Symbol per position would take
// twice the Element width. Documents of narrower units are widened as they
// are appended, so mixed widths need no copy of their own.
template <std::unsigned_integral Element, std::unsigned_integral Stored = Element>
requires(sizeof(Stored) <= sizeof(Element)) class JoinedDocuments {
public:
    static constexpr bool ranked = sizeof(Stored) < sizeof(Element);

    JoinedDocuments() requires(!ranked) : starts_{0} {}
    // Elements stored by rank in `alphabet`, which lists every Element of the
    // documents to come once, in ascending order, with values below
    // `rank_table_limit`.
    explicit JoinedDocuments(std::vector<Element> alphabet) requires(ranked)
        : alphabet_(std::move(alphabet)), starts_{0} {
        rank_of_.assign(alphabet_.empty() ? 0 : std::size_t{alphabet_.back()} + 1, 0);
        for (std::size_t rank = 0; rank < alphabet_.size(); ++rank)
            rank_of_[alphabet_[rank]] = static_cast<Stored>(rank);
    }

    // Makes room for `documents` more documents of `elements` Elements in all.
    void reserve(std::uint64_t documents, std::uint64_t elements) {
        const std::uint64_t length = size() + elements + documents;
        stored_.reserve(length);
        sentinels_.reserve((length + 63) / 64);
        starts_.reserve(starts_.size() + documents);
    }
    // Appends a document and its sentinel. A ranked sequence takes only
    // Elements of its alphabet.
    template <std::unsigned_integral Unit>
    requires(sizeof(Unit) <= sizeof(Element)) void append(std::span<const Unit> document) {
        if constexpr (ranked) {
            for (const Unit unit : document) {
                if (unit >= rank_of_.size() || alphabet_[rank_of_[unit]] != unit) {
                    throw InvariantViolation("a document's Element outside the joined alphabet");
                }
                stored_.push_back(rank_of_[unit]);
            }
        } else {
            stored_.insert(stored_.end(), document.begin(), document.end());
        }
        stored_.push_back(0);
        sentinels_.resize((stored_.size() + 63) / 64, 0);
        sentinels_[(stored_.size() - 1) / 64] |= std::uint64_t{1} << ((stored_.size() - 1) % 64);
        starts_.push_back(stored_.size());
    }

    std::size_t size() const { return stored_.size(); }
    // The stored values (Elements or ranks), with 0 in the sentinels' slots.
    const Stored* data() const { return stored_.data(); }
    Symbol<Element> operator[](std::size_t i) const {
        if ((sentinels_[i / 64] >> (i % 64)) & 1) return Symbol<Element>::sentinel();
        if constexpr (ranked) {
            return Symbol<Element>::element(alphabet_[stored_[i]]);
        } else {
            return Symbol<Element>::element(stored_[i]);
        }
    }
    // Where each document starts, then the sequence's length.
    const std::vector<std::uint64_t>& starts() const { return starts_; }

    // Frees the copy, once nothing reads it any more; the sequence is empty
    // after.
    void release() {
        std::vector<Element>().swap(alphabet_);
        std::vector<Stored>().swap(rank_of_);
        std::vector<Stored>().swap(stored_);
        std::vector<std::uint64_t>().swap(sentinels_);
        starts_.assign(1, 0);
    }

private:
    std::vector<Element> alphabet_;
    // The rank of each alphabet Element, indexed by the Element.
    std::vector<Stored> rank_of_;
    std::vector<Stored> stored_;
    std::vector<std::uint64_t> sentinels_;
    std::vector<std::uint64_t> starts_;
};

// Joins documents and calls use(joined) with them, returning what it returns;
// `use` may consume them (joined.release()).
// for_each_document(consume) must call consume(document) for every document
// in order, a std::span of unsigned units no wider than Element; it is
// called twice, to find the documents' distinct Elements and to copy them.
// Where their ranks fit a narrower type than Element, the joined documents
// store ranks (a JoinedDocuments<Element, uint8_t> or <Element, uint16_t>),
// else the Elements.
template <std::unsigned_integral Element, class ForEachDocument, class Use>
decltype(auto) with_joined_documents(ForEachDocument&& for_each_document, Use&& use) {
    std::uint64_t documents = 0;
    std::uint64_t elements = 0;
    // Which values occur, a bit each, while they are below rank_table_limit;
    // read back a word at a time, so that a build over a few characters
    // does not test two million bits.
    std::vector<std::uint64_t> present;
    std::uint64_t scanned = 0;
    bool rankable = sizeof(Element) > 1;
    if (rankable) {
        present.assign(std::min<std::uint64_t>(rank_table_limit, std::uint64_t{1} << (8 * sizeof(Element))) / 64, 0);
    }
    for_each_document([&](auto document) {
        ++documents;
        elements += document.size();
        if (!rankable) return;
        for (const auto unit : document) {
            poll_interruption_at(scanned++);
            if (unit / 64 >= present.size()) {
                rankable = false;
                return;
            }
            present[unit / 64] |= std::uint64_t{1} << (unit % 64);
        }
    });
    std::vector<Element> alphabet;
    for (std::size_t w = 0; rankable && w < present.size(); ++w) {
        for (std::uint64_t word = present[w]; word != 0; word &= word - 1) {
            alphabet.push_back(static_cast<Element>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
        }
    }
    std::vector<std::uint64_t>().swap(present);
    const auto join = [&](auto& joined) -> decltype(auto) {
        joined.reserve(documents, elements);
        for_each_document([&](auto document) { joined.append(document); });
        return use(joined);
    };
    if constexpr (sizeof(Element) > 1) {
        if (rankable && alphabet.size() <= 0x100) {
            JoinedDocuments<Element, std::uint8_t> joined(std::move(alphabet));
            return join(joined);
        }
    }
    if constexpr (sizeof(Element) > 2) {
        if (rankable && alphabet.size() <= 0x10000) {
            JoinedDocuments<Element, std::uint16_t> joined(std::move(alphabet));
            return join(joined);
        }
    }
    JoinedDocuments<Element> joined;
    return join(joined);
}

}  // namespace textrove
