// The naive reference models (naive_reference.hpp) with what the GoogleTest
// tests add to them: unwrapping results and drawing random texts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "naive_reference.hpp"
#include "runtime/result.hpp"
#include "succinct/symbol.hpp"
#include "suffix_sort/suffix_array.hpp"

namespace textrove::naive {

// The value of a Result; a failed one is reported and then throws, which
// ends the test.
template <class T>
T unwrap(Result<T> result) {
    if (!result.ok()) ADD_FAILURE() << "unexpected error: " << result.error().message;
    return std::move(result).value();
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
