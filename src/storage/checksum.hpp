// Checksum: the CRCs that index files carry. CRC-32C (Castagnoli) checks
// the sections and headers of format version 2; CRC-32 (ISO-HDLC, zlib's)
// those of version 1.
//
// CRC-32C runs on the SSE4.2 `crc32` instruction where the build targets it
// (every x86-64 build here does, -march=x86-64-v2): three streams side by
// side, since the instruction's latency is three times its throughput, each
// 4 KiB stretch of the three joined by a table shift. Over a mapped file of
// 98 MB it took 4 to 7 times less than zlib's CRC-32 on the development
// machine (14-44 ms against 85-139 ms, on one thread, the machine busy with
// other builds). Elsewhere it reads eight bytes at a time through tables
// (slicing-by-8: there, about 1.5 times zlib's time).
//
// A CRC of a concatenation follows from the CRCs of its pieces and the
// length of the second (`crc32c_combine`, `crc32_combine`: two
// multiplications of 32-bit polynomials, bit by bit, per bit of the length,
// a few microseconds), so that pieces of one section can be checked on
// several threads.
#pragma once

#include <cstdint>
#include <span>

namespace textrove {

// The CRC-32C of `bytes`, continuing from `crc` (the CRC of what comes
// before them; 0 for none). Unlike the archive's passes, it does not poll
// for interruption.
std::uint32_t crc32c(std::span<const std::byte> bytes, std::uint32_t crc = 0);
// The CRC-32 of `bytes` (zlib's crc32), continuing from `crc`.
std::uint32_t crc32(std::span<const std::byte> bytes, std::uint32_t crc = 0);

// The CRC of A followed by B from the CRCs of A and B and B's length.
std::uint32_t crc32c_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

namespace detail {

// CRC-32C through tables only, whatever the build targets: what machines
// without the instruction run, and what the tests compare it with.
std::uint32_t crc32c_portable(std::span<const std::byte> bytes, std::uint32_t crc = 0);

}  // namespace detail

}  // namespace textrove
