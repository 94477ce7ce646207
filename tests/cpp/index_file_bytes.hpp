// Index files as bytes, for the tests and the loader fuzzer: the file of an
// index held in memory, the checksums of a file recomputed after a
// deliberate change, so that the change reaches the structures' own checks,
// and every kind of query run over a loaded index.
// The header and table layout is read here from its description in
// docs/file-format.md, independently of the archive's code.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "index/index_file.hpp"

namespace textrove::testing_files {

inline std::vector<std::byte> archive_bytes(const ArchiveWriter& archive) {
    std::vector<std::byte> bytes;
    archive.write([&](std::span<const std::byte> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

template <template <class> class Index, class Element>
std::vector<std::byte> file_bytes(const Index<Element>& index) {
    return archive_bytes(index_archive(index));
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

// Runs every kind of query over a loaded index, for the sanitizers to
// watch: an index crafted to pass the load's checks may answer wrongly, but
// must not read outside its arrays or loop forever; at worst it throws
// InvariantViolation, which the caller catches.
template <class Element>
void exercise(const FMIndex<Element>& index) {
    const std::vector<Element> text = index.values().value();
    for (std::size_t start = 0; start < std::min<std::size_t>(text.size(), 8); ++start) {
        const std::span<const Element> pattern =
            std::span(text).subspan(start, std::min<std::size_t>(2, text.size() - start));
        (void)index.locate(pattern);
        (void)index.starts_with(pattern);
        (void)index.ends_with(pattern);
    }
    (void)index.locate({});
    (void)index.substring(0, index.text_len());
}

template <class Element>
void exercise(const MultiFMIndex<Element>& index) {
    const std::vector<std::vector<Element>> documents = index.values().value();
    for (const auto& document : documents) {
        const std::span<const Element> pattern = std::span(document).first(std::min<std::size_t>(2, document.size()));
        (void)index.locate(pattern);
        (void)index.count(pattern);
        (void)index.starts_with(pattern);
        (void)index.ends_with(pattern);
        (void)index.contains(document);
    }
    (void)index.locate({});
    for (std::uint64_t d = 0; d < index.doc_count(); ++d) (void)index.document(d);
}

}  // namespace textrove::testing_files
