// Naive reference answers over plain Symbol sequences: suffix arrays by
// comparison sort, occurrences by scanning. Quadratic or worse, so only for
// the short texts that the tests and the fuzzer draw. Free of any test
// framework, so the fuzz targets share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <string_view>
#include <vector>

#include "succinct/symbol.hpp"

namespace textrove::naive {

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
std::vector<std::uint64_t> rows_starting_with(std::span<const Symbol<Element>> text, std::span<const std::uint64_t> sa,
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

}  // namespace textrove::naive
