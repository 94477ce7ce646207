#include "storage/checksum.hpp"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE4_2__)
#include <nmmintrin.h>
#endif

namespace textrove {

namespace {

// Both CRCs are reflected: bit 31 of a register holds the coefficient of
// x^0, bit 0 that of x^31, and the polynomials below are written so, without
// their x^32 term.
constexpr std::uint32_t castagnoli = 0x82F63B78;
constexpr std::uint32_t iso_hdlc = 0xEDB88320;

// a · b modulo the polynomial.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b, std::uint32_t polynomial) {
    std::uint32_t product = 0;
    for (std::uint32_t coefficient = std::uint32_t{1} << 31; coefficient != 0; coefficient >>= 1) {
        if ((a & coefficient) != 0) product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

// x^(8 · bytes) modulo the polynomial: what a register is multiplied by
// when that many zero bytes pass through it.
constexpr std::uint32_t zero_bytes_factor(std::uint64_t bytes, std::uint32_t polynomial) {
    std::uint32_t factor = std::uint32_t{1} << 31;  // x^0
    std::uint32_t power = std::uint32_t{1} << 23;   // x^8
    for (; bytes != 0; bytes >>= 1) {
        if ((bytes & 1) != 0) factor = multiply(power, factor, polynomial);
        power = multiply(power, power, polynomial);
    }
    return factor;
}

// The register after one more byte, for each value of its low byte xored
// with the data byte: tables[0]; tables[k] is that after k more zero bytes.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr SliceTables slice_tables(std::uint32_t polynomial) {
    SliceTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ polynomial : crc >> 1;
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t before = tables[k - 1][byte];
            tables[k][byte] = (before >> 8) ^ tables[0][before & 0xff];
        }
    }
    return tables;
}

constexpr SliceTables castagnoli_tables = slice_tables(castagnoli);

std::uint64_t load_little_endian(const std::byte* at) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | std::to_integer<std::uint64_t>(at[i]);
    return word;
}

std::uint32_t combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b, std::uint32_t polynomial) {
    return multiply(zero_bytes_factor(length_b, polynomial), crc_a, polynomial) ^ crc_b;
}

#if defined(__SSE4_2__)
// The stretch that each of the three streams reads before they are joined.
constexpr std::size_t stream_stretch = 4096;

// What a register becomes after stream_stretch zero bytes, as four tables
// by its bytes: multiplying by a fixed factor is linear.
using ShiftTables = std::array<std::array<std::uint32_t, 256>, 4>;
constexpr ShiftTables shift_tables() {
    constexpr std::uint32_t factor = zero_bytes_factor(stream_stretch, castagnoli);
    ShiftTables tables{};
    for (std::size_t k = 0; k < tables.size(); ++k) {
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            tables[k][byte] = multiply(factor, byte << (8 * k), castagnoli);
        }
    }
    return tables;
}
constexpr ShiftTables stretch_shift = shift_tables();

std::uint64_t shifted_by_stretch(std::uint64_t crc) {
    return stretch_shift[0][crc & 0xff] ^ stretch_shift[1][(crc >> 8) & 0xff] ^ stretch_shift[2][(crc >> 16) & 0xff] ^
           stretch_shift[3][(crc >> 24) & 0xff];
}

std::uint64_t load(const std::byte* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

std::uint32_t crc32c_instruction(const std::byte* data, std::size_t size, std::uint32_t crc) {
    // The registers hold the CRC without its final inversion; a register of
    // a stretch read from zero, joined after the one before, is what reading
    // on would have given: the register is linear in what it has read.
    std::uint64_t first = ~crc;
    for (; size >= 3 * stream_stretch; data += 3 * stream_stretch, size -= 3 * stream_stretch) {
        std::uint64_t second = 0;
        std::uint64_t third = 0;
        for (std::size_t at = 0; at < stream_stretch; at += 8) {
            first = _mm_crc32_u64(first, load(data + at));
            second = _mm_crc32_u64(second, load(data + stream_stretch + at));
            third = _mm_crc32_u64(third, load(data + 2 * stream_stretch + at));
        }
        first = shifted_by_stretch(shifted_by_stretch(first) ^ second) ^ third;
    }
    for (; size >= 8; data += 8, size -= 8) first = _mm_crc32_u64(first, load(data));
    auto tail = static_cast<std::uint32_t>(first);
    for (; size > 0; ++data, --size) tail = _mm_crc32_u8(tail, std::to_integer<std::uint8_t>(*data));
    return ~tail;
}
#endif

}  // namespace

namespace detail {

std::uint32_t crc32c_portable(std::span<const std::byte> bytes, std::uint32_t crc) {
    const SliceTables& t = castagnoli_tables;
    const std::byte* data = bytes.data();
    std::size_t size = bytes.size();
    std::uint32_t register_ = ~crc;
    for (; size >= 8; data += 8, size -= 8) {
        const std::uint64_t word = load_little_endian(data) ^ register_;
        register_ = t[7][word & 0xff] ^ t[6][(word >> 8) & 0xff] ^ t[5][(word >> 16) & 0xff] ^
                    t[4][(word >> 24) & 0xff] ^ t[3][(word >> 32) & 0xff] ^ t[2][(word >> 40) & 0xff] ^
                    t[1][(word >> 48) & 0xff] ^ t[0][word >> 56];
    }
    for (; size > 0; ++data, --size) {
        register_ = (register_ >> 8) ^ t[0][(register_ ^ std::to_integer<std::uint32_t>(*data)) & 0xff];
    }
    return ~register_;
}

}  // namespace detail

std::uint32_t crc32c(std::span<const std::byte> bytes, std::uint32_t crc) {
#if defined(__SSE4_2__)
    return crc32c_instruction(bytes.data(), bytes.size(), crc);
#else
    return detail::crc32c_portable(bytes, crc);
#endif
}

std::uint32_t crc32(std::span<const std::byte> bytes, std::uint32_t crc) {
    // An empty span may have no data pointer, which zlib takes as a request
    // for its initial value.
    if (bytes.empty()) return crc;
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::uint32_t crc32c_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    return combine(crc_a, crc_b, length_b, castagnoli);
}

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    return combine(crc_a, crc_b, length_b, iso_hdlc);
}

}  // namespace textrove
