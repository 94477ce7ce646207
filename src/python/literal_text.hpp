// Text known at compile time, given as template arguments: names, and
// docstrings written once for both index classes and filled in with each
// class's own words.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace textrove::python {

// A string literal's characters, usable as a template argument.
template <std::size_t size>
struct LiteralName {
    constexpr LiteralName(const char (&literal)[size]) { std::copy_n(literal, size, text); }
    char text[size];
};

namespace detail {

template <LiteralName... pieces>
constexpr auto join_pieces() {
    std::array<char, ((sizeof(pieces.text) - 1) + ... + 1)> joined{};
    std::size_t at = 0;
    ((at = static_cast<std::size_t>(std::copy_n(pieces.text, sizeof(pieces.text) - 1, joined.data() + at) -
                                    joined.data())),
     ...);
    return joined;
}

template <LiteralName... pieces>
inline constexpr auto joined_storage = join_pieces<pieces...>();

}  // namespace detail

// The pieces one after another, as a NUL-terminated string with static
// storage.
template <LiteralName... pieces>
inline constexpr const char* joined = detail::joined_storage<pieces...>.data();

}  // namespace textrove::python
