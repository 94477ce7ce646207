// What the succinct structure tests expect of query results: optional
// positions (with "no position" and the largest 64-bit value spelled out) and
// failed Results carrying a given error kind and message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "runtime/result.hpp"

namespace textrove {

using Position = std::optional<std::uint64_t>;
inline constexpr Position no_position;
inline constexpr std::uint64_t largest_u64 = std::numeric_limits<std::uint64_t>::max();

template <class T>
void expect_error(const Result<T>& result, ErrorKind kind, const char* message) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, kind);
    EXPECT_STREQ(result.error().message, message);
}

template <class T>
void expect_index_error(const Result<T>& result) {
    expect_error(result, ErrorKind::index_error, "index out of bounds");
}

template <class T>
void expect_kth_error(const Result<T>& result) {
    expect_error(result, ErrorKind::value_error, "kth must be greater than 0");
}

}  // namespace textrove
