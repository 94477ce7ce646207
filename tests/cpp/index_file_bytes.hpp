// Index files as bytes, for the tests and the loader fuzzer: the file of an
// index held in memory, the checksums of a file recomputed after a
// deliberate change, so that the change reaches the structures' own checks,
// and every kind of query run over a loaded index, its answers checked.
// The header and table layout is read here from its description in
// docs/file-format.md, independently of the archive's code.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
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

// The checksums of the file format: CRC-32 in version 1 (zlib's), CRC-32C
// in version 2, here computed a byte at a time from the polynomial.
inline std::uint32_t crc32_of(std::span<const std::byte> bytes, std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

inline std::uint32_t crc32c_of(std::span<const std::byte> bytes, std::uint32_t crc = 0) {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> entries(256);
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            std::uint32_t value = byte;
            for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) != 0 ? 0x82F63B78 : 0);
            entries[byte] = value;
        }
        return entries;
    }();
    crc = ~crc;
    for (const std::byte b : bytes) crc = (crc >> 8) ^ table[(crc ^ std::to_integer<std::uint32_t>(b)) & 0xff];
    return ~crc;
}

inline std::uint32_t read_u32(std::span<const std::byte> file, std::uint64_t at) {
    std::uint32_t value;
    std::memcpy(&value, file.data() + at, sizeof value);
    return value;
}

// Recomputes every checksum of `file` that its table lets one find: each
// section's (where it lies inside the file) and the header's, by the
// checksum of the version its header records (CRC-32 for version 1,
// CRC-32C for any other).
inline void reseal(std::span<std::byte> file) {
    constexpr std::uint64_t header_size = 64, entry_size = 32, header_checksum_at = 60;
    if (file.size() < header_size) return;
    const auto checksum = read_u32(file, 12) == 1 ? crc32_of : crc32c_of;
    const std::uint64_t sections = read_u64(file, 32);
    if (sections > (file.size() - header_size) / entry_size) return;
    for (std::uint64_t i = 0; i < sections; ++i) {
        std::byte* entry = file.data() + header_size + i * entry_size;
        const std::uint64_t offset = read_u64(file, header_size + i * entry_size);
        const std::uint64_t size = read_u64(file, header_size + i * entry_size + 8);
        if (offset > file.size() || size > file.size() - offset) continue;
        const std::uint32_t crc = checksum(file.subspan(offset, size), 0);
        std::memcpy(entry + 24, &crc, sizeof crc);
    }
    std::uint32_t crc = checksum(file.first(header_checksum_at), 0);
    crc = checksum(file.subspan(header_size, sections * entry_size), crc);
    std::memcpy(file.data() + header_checksum_at, &crc, sizeof crc);
}

// `file` as format version `version` writes it: the layouts of versions 1
// and 2 are the same, only their checksums differ.
inline std::vector<std::byte> as_version(std::vector<std::byte> file, std::uint32_t version) {
    std::memcpy(file.data() + 12, &version, sizeof version);
    reseal(file);
    return file;
}

// An answer that no loaded index may give, whatever its file held: a
// position outside the text, a character outside Unicode in a 32-bit text,
// a sentinel read back as a character, two reads of the text that differ.
// The Python binding turns these answers into positions past the end of a
// str, or into strs that break the str type's own invariants, so a load
// must refuse a file that leads to them, or a query report it damaged.
class InsaneAnswer : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline void expect_sane(bool condition, const char* what) {
    if (!condition) throw InsaneAnswer(what);
}

// The answer of a query, or nothing when the query found the index damaged
// and said so with ValueError, as a query over a loaded index may.
template <class T>
std::optional<T> answer_of(Result<T> result) {
    if (result.ok()) return std::move(result).value();
    expect_sane(result.error().kind == ErrorKind::value_error, "a query failed with another error than ValueError");
    return std::nullopt;
}

template <class Element>
void expect_code_points(std::span<const Element> text) {
    if constexpr (sizeof(Element) == 4) {
        constexpr Element largest_code_point = 0x10FFFF;
        expect_sane(std::ranges::all_of(text, [](Element value) { return value <= largest_code_point; }),
                    "a 32-bit text read back holds a value past U+10FFFF");
    }
}

// The keys of the Symbols at positions [from, to) of the base index's
// sequence, read by its LF walks (BaseFMIndex::read_range).
template <class Element>
std::vector<std::uint64_t> symbol_keys_of(const BaseFMIndex<Element>& base, std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> keys(to - from);
    base.read_range(from, to,
                    [&](std::uint64_t position, Symbol<Element> symbol) { keys[position - from] = symbol.key(); });
    return keys;
}

template <class Element>
std::vector<std::uint64_t> keys_of(std::span<const Element> text) {
    std::vector<std::uint64_t> keys(text.size());
    std::ranges::transform(text, keys.begin(), [](Element value) { return Symbol<Element>::element(value).key(); });
    return keys;
}

// Runs every kind of query over a loaded index and checks that the answers
// are sane (InsaneAnswer otherwise), with the sanitizers watching for reads
// outside its arrays. An index crafted to pass the load's checks may answer
// a pattern wrongly, but its text reads back the same by every path, holds
// only characters of its width (code points in a 32-bit text) and no
// sentinel, and its occurrences lie inside the text: one in an FMIndex ends
// by the text's end, one in a MultiFMIndex by its document's end. A query
// may instead find the index damaged: ValueError, or DamagedIndex thrown,
// which the caller catches.
template <class Element>
void exercise(const FMIndex<Element>& index) {
    const std::uint64_t n = index.text_len();
    std::vector<std::vector<Element>> patterns{{}};
    if (const auto text = answer_of(index.values())) {
        expect_code_points(std::span<const Element>(*text));
        if (n != 0) {
            const std::vector<std::uint64_t> keys = symbol_keys_of(index.base(), 0, n);
            expect_sane(std::ranges::none_of(keys, [](std::uint64_t key) { return key == 0; }),
                        "a sentinel read back inside the text");
            expect_sane(keys == keys_of(std::span<const Element>(*text)), "read_range reads another text than values");
        }
        if (const auto read = answer_of(index.substring(0, n))) {
            expect_sane(*read == *text, "substring reads another text than values");
        }
        if (n != 0) {
            if (const auto read = answer_of(index.slice(n - 1, -1, n))) {
                expect_sane(std::equal(read->begin(), read->end(), text->rbegin()),
                            "a slice with step -1 reads another text than values");
            }
            // A step of 32 or more reads each character from the sample above it.
            constexpr std::uint64_t step = 33;
            if (const auto read = answer_of(index.slice(0, step, (n - 1) / step + 1))) {
                for (std::uint64_t k = 0; k < read->size(); ++k) {
                    expect_sane((*read)[k] == (*text)[k * step], "a slice with step 33 reads another text than values");
                }
            }
        }
        for (std::size_t start = 0; start < std::min<std::size_t>(text->size(), 8); ++start) {
            const auto from = text->begin() + static_cast<std::ptrdiff_t>(start);
            patterns.emplace_back(from,
                                  from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, text->size() - start)));
        }
    }
    for (const auto& pattern : patterns) {
        if (const auto positions = answer_of(index.locate(pattern))) {
            expect_sane(std::ranges::all_of(*positions, [&](std::uint64_t p) { return p <= n - pattern.size(); }),
                        "locate gives an occurrence that runs past the end of the text");
        }
        (void)answer_of(index.count(pattern));
        (void)answer_of(index.starts_with(pattern));
        (void)answer_of(index.ends_with(pattern));
    }
}

template <class Element>
void exercise(const MultiFMIndex<Element>& index) {
    const std::uint64_t k = index.doc_count();
    const auto is_document = [&](std::uint64_t d) { return d < k; };
    std::vector<std::vector<Element>> patterns{{}};
    if (const auto documents = answer_of(index.values())) {
        // Document d starts after the documents before it and their
        // sentinels.
        std::uint64_t start = 0;
        for (std::uint64_t d = 0; d < k; ++d) {
            const std::vector<Element>& document = (*documents)[d];
            expect_code_points(std::span<const Element>(document));
            if (const auto read = answer_of(index.document(d))) {
                expect_sane(*read == document, "document reads another text than values");
            }
            const std::vector<std::uint64_t> keys = symbol_keys_of(index.base(), start, start + document.size());
            expect_sane(std::ranges::none_of(keys, [](std::uint64_t key) { return key == 0; }),
                        "a sentinel read back inside a document");
            expect_sane(keys == keys_of(std::span<const Element>(document)),
                        "read_range reads another document than values");
            start += document.size() + 1;
            (void)answer_of(index.contains(document));
            patterns.emplace_back(document.begin(),
                                  document.begin() + std::min<std::ptrdiff_t>(2, std::ssize(document)));
        }
    }
    for (const auto& pattern : patterns) {
        if (const auto offsets = answer_of(index.locate(pattern))) {
            for (const auto& [doc, at] : *offsets) {
                expect_sane(is_document(doc), "locate names no document");
                const std::uint64_t length = index.doc_length(doc);
                expect_sane(pattern.size() <= length &&
                                std::ranges::all_of(
                                    at, [&](std::uint64_t offset) { return offset <= length - pattern.size(); }),
                            "locate gives an occurrence that runs past the end of its document");
            }
        }
        if (const auto counts = answer_of(index.count(pattern))) {
            expect_sane(std::ranges::all_of(*counts, [&](const auto& entry) { return is_document(entry.first); }),
                        "count names no document");
        }
        (void)answer_of(index.count_all(pattern));
        if (const auto docs = answer_of(index.starts_with(pattern))) {
            expect_sane(std::ranges::all_of(*docs, is_document), "starts_with names no document");
        }
        if (const auto docs = answer_of(index.ends_with(pattern))) {
            expect_sane(std::ranges::all_of(*docs, is_document), "ends_with names no document");
        }
        (void)answer_of(index.contains(pattern));
    }
}

}  // namespace textrove::testing_files
