// Index files as bytes, for the tests and the loader fuzzer: the file of an
// index held in memory, and the checksums of a file recomputed after a
// deliberate change, so that the change reaches the structures' own checks.
// The header and table layout is read here from its description in
// docs/file-format.md, independently of the archive's code.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "index/index_file.hpp"

namespace textrove::testing_files {

template <template <class> class Index, class Element>
std::vector<std::byte> file_bytes(const Index<Element>& index) {
    const ArchiveWriter archive = index_archive(index);
    std::vector<std::byte> bytes;
    archive.write([&](std::span<const std::byte> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

inline std::uint64_t read_u64(std::span<const std::byte> file, std::uint64_t at) {
    std::uint64_t value;
    std::memcpy(&value, file.data() + at, sizeof value);
    return value;
}

inline std::uint32_t crc32_of(std::span<const std::byte> bytes, std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Recomputes every checksum of `file` that its table lets one find: each
// section's (where it lies inside the file) and the header's.
inline void reseal(std::span<std::byte> file) {
    constexpr std::uint64_t header_size = 64, entry_size = 32, header_checksum_at = 60;
    if (file.size() < header_size) return;
    const std::uint64_t sections = read_u64(file, 32);
    if (sections > (file.size() - header_size) / entry_size) return;
    for (std::uint64_t i = 0; i < sections; ++i) {
        std::byte* entry = file.data() + header_size + i * entry_size;
        const std::uint64_t offset = read_u64(file, header_size + i * entry_size);
        const std::uint64_t size = read_u64(file, header_size + i * entry_size + 8);
        if (offset > file.size() || size > file.size() - offset) continue;
        const std::uint32_t crc = crc32_of(file.subspan(offset, size));
        std::memcpy(entry + 24, &crc, sizeof crc);
    }
    std::uint32_t crc = crc32_of(file.first(header_checksum_at));
    crc = crc32_of(file.subspan(header_size, sections * entry_size), crc);
    std::memcpy(file.data() + header_checksum_at, &crc, sizeof crc);
}

}  // namespace textrove::testing_files
