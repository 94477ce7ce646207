#include "storage/checksum.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace textrove {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

// CRC-32C a bit at a time, from the reflected polynomial.
std::uint32_t crc32c_bitwise(std::span<const std::byte> bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::byte b : bytes) {
        crc ^= std::to_integer<std::uint32_t>(b);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78 : 0);
    }
    return ~crc;
}

std::vector<std::byte> random_bytes(std::size_t size) {
    std::mt19937_64 random(size);
    std::vector<std::byte> bytes(size);
    for (std::byte& b : bytes) b = static_cast<std::byte>(random());
    return bytes;
}

// The check values of the CRC catalogue: the CRC of the nine ASCII digits.
TEST(ChecksumTest, CheckValues) {
    EXPECT_EQ(crc32c(bytes_of("123456789")), 0xE3069283u);
    EXPECT_EQ(detail::crc32c_portable(bytes_of("123456789")), 0xE3069283u);
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32c({}), 0u);
    EXPECT_EQ(crc32({}), 0u);
}

// Lengths around the three streams' stretch of 4 KiB, at offsets that are
// no multiple of 8: every CRC-32C agrees with the one computed a bit at a
// time, and the CRCs of two pieces, continued or combined, give the whole.
TEST(ChecksumTest, EveryWayOfComputingAgrees) {
    const std::vector<std::byte> data = random_bytes(40000);
    for (const std::size_t size : {0, 1, 7, 8, 9, 4096, 12287, 12288, 12289, 24583, 36870}) {
        for (const std::size_t offset : {0, 3}) {
            const auto bytes = std::span(data).subspan(offset, size);
            const std::uint32_t expected = crc32c_bitwise(bytes);
            EXPECT_EQ(crc32c(bytes), expected) << size << " at " << offset;
            EXPECT_EQ(detail::crc32c_portable(bytes), expected) << size << " at " << offset;
            for (const std::size_t split : {std::size_t{0}, size / 3, size}) {
                const auto a = bytes.first(split);
                const auto b = bytes.subspan(split);
                EXPECT_EQ(crc32c(b, crc32c(a)), expected) << size << " split at " << split;
                EXPECT_EQ(crc32c_combine(crc32c(a), crc32c(b), b.size()), expected) << size << " split at " << split;
                EXPECT_EQ(crc32_combine(crc32(a), crc32(b), b.size()), crc32(bytes)) << size << " split at " << split;
            }
        }
    }
}

}  // namespace
}  // namespace textrove
