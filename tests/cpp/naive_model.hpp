// Naive reference models for the index tests: texts as plain Symbol
// sequences, suffix arrays by comparison sort, occurrences by scanning.
// Quadratic or worse, so only for the short texts the tests draw.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.hpp"
#include "utils/suffix_array.hpp"
#include "utils/symbol.hpp"

namespace textrove::naive {

// The value of a Result; a failed one is reported and then throws, which
// ends the test.
template <class T>
T unwrap(Result<T> result) {
    if (!result.ok()) ADD_FAILURE() << "unexpected error: " << result.error().message;
    return std::move(result).value();
}

template <std::unsigned_integral Element>
std::vector<Element> elements(std::string_view text) {
    return std::vector<Element>(text.begin(), text.end());
}

// Symbols written as characters; '$' stands for the sentinel.
template <std::unsigned_integral Element>
std::vector<Symbol<Element>> symbols(std::string_view text) {
    std::vector<Symbol<Element>> result;
    for (const char c : text) {
        result.push_back(c == '$' ? Symbol<Element>::sentinel()
                                  : Symbol<Element>::element(static_cast<unsigned char>(c)));
    }
    return result;
}

// Every document followed by one sentinel; a single text is one document.
template <std::unsigned_integral Element>
std::vector<Symbol<Element>> concatenate(std::span<const std::vector<Element>> documents) {
    std::vector<Symbol<Element>> text;
    for (const auto& document : documents) {
        for (const Element e : document) text.push_back(Symbol<Element>::element(e));
        text.push_back(Symbol<Element>::sentinel());
    }
    return text;
}

template <std::unsigned_integral Element>
std::vector<Symbol<Element>> concatenate(std::span<const Element> document) {
    const std::vector<std::vector<Element>> documents{{document.begin(), document.end()}};
    return concatenate<Element>(documents);
}

template <std::unsigned_integral Element>
std::vector<std::uint64_t> suffix_array(std::span<const Symbol<Element>> text) {
    std::vector<std::uint64_t> sa(text.size());
    std::iota(sa.begin(), sa.end(), std::uint64_t{0});
    std::sort(sa.begin(), sa.end(), [&](std::uint64_t a, std::uint64_t b) {
        return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
    });
    return sa;
}

template <class T>
bool occurs_at(std::span<const T> text, std::uint64_t position, std::span<const T> pattern) {
    return position + pattern.size() <= text.size() &&
           std::equal(pattern.begin(), pattern.end(), text.begin() + position);
}

// The rows, ascending, whose suffixes begin with `pattern`.
template <std::unsigned_integral Element>
std::vector<std::uint64_t> rows_starting_with(std::span<const Symbol<Element>> text,
                                              std::span<const std::uint64_t> sa,
                                              std::span<const Symbol<Element>> pattern) {
    std::vector<std::uint64_t> rows;
    for (std::uint64_t r = 0; r < sa.size(); ++r) {
        if (occurs_at(text, sa[r], pattern)) rows.push_back(r);
    }
    return rows;
}

// Starting positions of all occurrences, overlapping ones included, ascending.
template <std::unsigned_integral Element>
std::vector<std::uint64_t> occurrences(std::span<const Element> text, std::span<const Element> pattern) {
    std::vector<std::uint64_t> positions;
    for (std::uint64_t p = 0; p <= text.size(); ++p) {
        if (occurs_at(text, p, pattern)) positions.push_back(p);
    }
    return positions;
}

template <std::unsigned_integral Element>
bool starts_with(std::span<const Element> text, std::span<const Element> prefix) {
    return occurs_at(text, 0, prefix);
}

template <std::unsigned_integral Element>
bool ends_with(std::span<const Element> text, std::span<const Element> suffix) {
    return suffix.size() <= text.size() && occurs_at(text, text.size() - suffix.size(), suffix);
}

// The largest value a random text of `length` Symbols may hold. The suffix
// sorter's bucket tables take one word per value up to the text's largest, so
// from the length where it switches to induced sorting on, 32-bit texts stay
// within the code points that a Python string holds.
template <std::unsigned_integral Element>
Element largest_value_for(std::size_t length) {
    if constexpr (sizeof(Element) == 4) {
        if (length >= suffix_array_induced_sorting_min) return 0x10FFFF;
    }
    return std::numeric_limits<Element>::max();
}

// `size` distinct values up to `largest`; a large alphabet always holds 0 and
// `largest` (and for 32 bits the largest code point), so the extremes meet the
// index too.
template <std::unsigned_integral Element>
std::vector<Element> random_alphabet(std::mt19937_64& rng, std::size_t size, Element largest) {
    std::set<Element> values;
    if (size > 4) {
        values = {Element{0}, largest};
        if constexpr (sizeof(Element) == 4) values.insert(std::min<Element>(largest, 0x10FFFF));
    }
    // uniform_int_distribution does not take 8-bit types.
    std::uniform_int_distribution<std::uint64_t> any(0, largest);
    while (values.size() < size) values.insert(static_cast<Element>(any(rng)));
    return {values.begin(), values.end()};
}

template <std::unsigned_integral Element>
std::vector<Element> random_text(std::mt19937_64& rng, std::size_t length, std::span<const Element> alphabet) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::vector<Element> text(length);
    for (Element& e : text) e = alphabet[pick(rng)];
    return text;
}

// Mostly substrings of `text` (present, often many times), otherwise random
// strings over `alphabet` (usually absent); lengths from 0 to 8.
template <std::unsigned_integral Element>
std::vector<Element> random_pattern(std::mt19937_64& rng, std::span<const Element> text,
                                    std::span<const Element> alphabet) {
    std::uniform_int_distribution<std::size_t> length_of(0, 8);
    const std::size_t length = length_of(rng);
    if (length <= text.size() && rng() % 4 != 0) {
        std::uniform_int_distribution<std::size_t> start_of(0, text.size() - length);
        const auto start = text.begin() + static_cast<std::ptrdiff_t>(start_of(rng));
        return {start, start + static_cast<std::ptrdiff_t>(length)};
    }
    return random_text(rng, length, alphabet);
}

}  // namespace textrove::naive
