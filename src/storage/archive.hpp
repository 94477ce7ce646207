// Archive: the container of a saved index: a header, a table of sections,
// then the sections, each aligned to 64 bytes and checksummed (the layout is
// documented in docs/file-format.md).
//
// A structure saves itself as a few sections, in an order of its own: a
// `fields` section of 64-bit numbers (lengths, counts), then its arrays. It
// loads itself by asking for the same sections in the same order, each
// checked against the tag and element size expected there, and validates
// what it reads. The arrays are handed out as SharedArrays that view the
// archive's bytes in place: a mapped file is never copied.
//
// Every byte of an archive is covered: the header and the table by the
// header's checksum, each section by its own, and the padding between
// sections must be zero. Checksums guard against damage, not malice: what a
// structure relies on for memory safety it validates itself.
//
// The checksum is CRC-32C (storage/checksum.hpp) in format version 2, which
// the writer writes, and zlib's CRC-32 in version 1, which the reader still
// reads; the layout is the same. Both detect any change of up to 32
// consecutive bits and any change of two bits in a section shorter than
// 256 MiB (CRC-32C's polynomial, x + 1 times a primitive one of degree 31,
// guarantees it below 2^31 bits; CRC-32's below 2^32), and CRC-32C any
// change of an odd number of bits; any other change with probability
// 1 - 2^-32. CRC-32C because it runs on an instruction every x86-64 build
// here targets (SSE4.2), at memory speed: 98 MB took 9-17 ms on one thread
// of the development machine, where XXH3 (xxHash 0.8, built for the same
// target) took 12-33 ms and zlib's CRC-32 50-94 ms, measured side by side
// under the same load; it adds no dependency, and its CRCs of pieces
// combine, so one section is checked on several threads. A 64-bit hash
// would only lower the odds of a random change passing, which 2^-32 already
// makes negligible beside the structures' own checks.
//
// Time: opening checks the header, the table and the padding. Each section's
// checksum is checked when a structure asks for the section, in one pass
// split between threads (runtime/parallel.hpp) that polls for interruption,
// and a structure may run its own check of the section in that pass
// (`next` with a check), while each stretch of 64 KiB is in cache, instead
// of reading the section again. Writing runs one checksum pass and one copy.
// Space: the writer keeps views of the arrays, and owns what a structure
// computes only to save it: the fields sections, and a Huffman wavelet
// matrix's leaf counts and leaf keys (8 bytes per distinct Symbol); the
// reader keeps the table's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "runtime/result.hpp"
#include "storage/shared_array.hpp"

namespace textrove {

// What a section holds; a loader that finds another tag where it expects one
// refuses the file.
enum class SectionTag : std::uint32_t {
    fields = 1,         // the lengths and counts of one structure
    bit_vector_blocks,  // a BitVector's 64-byte blocks
    packed_integers,    // an IntVector's words
    symbol_keys,        // Symbol keys, one 64-bit word each
    leaf_counts,        // per code length, the number of Huffman leaves
    document_starts,    // a MultiFMIndex's document starts
};

// The kind of index an archive holds, recorded in its header.
enum class IndexClass : std::uint32_t { fm_index = 1, multi_fm_index = 2 };

inline constexpr std::uint64_t archive_alignment = 64;
// The version the writer writes; the reader reads it and version 1.
inline constexpr std::uint32_t archive_format_version = 2;
inline constexpr std::uint64_t archive_header_size = 64;

// A value_error for a damaged file, its message naming what is wrong.
inline Error damaged(const char* message) { return Error{ErrorKind::value_error, message}; }

// The number of sections an archive's header records, once what the header
// alone can tell is checked against the length of the file that holds it:
// the magic, the byte order, the version, the length the header records and
// the room for the section table. `header` is the file's first
// archive_header_size bytes, or the whole file when it is shorter. A reader
// runs this before it reads the rest of a file, so that a file that is no
// index, or whose length is not its header's, costs one read of its header
// and no more. ValueError naming what is wrong otherwise.
Result<std::uint64_t> check_archive_header(std::span<const std::byte> header, std::uint64_t file_size);

class ArchiveWriter {
public:
    ArchiveWriter(IndexClass index_class, std::uint32_t element_bits)
        : index_class_(index_class), element_bits_(element_bits) {}

    // Adds a section viewing `elements`, which must stay alive and unchanged
    // until the archive is written.
    template <class T>
    void add(SectionTag tag, std::span<const T> elements) {
        sections_.push_back({tag, static_cast<std::uint32_t>(sizeof(T)),
                             reinterpret_cast<const std::byte*>(elements.data()), elements.size_bytes()});
    }
    // Adds a section holding `values`, which the writer keeps.
    void add_owned(SectionTag tag, std::vector<std::uint64_t> values) {
        add(tag, std::span<const std::uint64_t>(owned_.emplace_back(std::move(values))));
    }
    void add_fields(std::vector<std::uint64_t> values) { add_owned(SectionTag::fields, std::move(values)); }

    // The archive's length in bytes.
    std::uint64_t size() const;
    // Writes the archive's bytes in order, as a series of calls
    // write(std::span<const std::byte>) of nonempty spans that together make
    // `size()` bytes.
    template <class Write>
    void write(Write&& write) const {
        const std::vector<std::byte> head = header_and_table();
        write(std::span<const std::byte>(head));
        std::uint64_t at = head.size();
        static constexpr std::byte zeros[archive_alignment] = {};
        for (const Section& section : sections_) {
            const std::uint64_t start = aligned(at);
            if (start != at) write(std::span<const std::byte>(zeros, start - at));
            // An empty section may have no data pointer at all.
            if (section.size != 0) write(std::span<const std::byte>(section.data, section.size));
            at = start + section.size;
        }
    }

private:
    struct Section {
        SectionTag tag;
        std::uint32_t element_size;
        const std::byte* data;
        std::uint64_t size;
    };

    static std::uint64_t aligned(std::uint64_t offset) {
        return (offset + archive_alignment - 1) / archive_alignment * archive_alignment;
    }
    // The header and the section table, checksums included: one checksum
    // pass over every section.
    std::vector<std::byte> header_and_table() const;

    IndexClass index_class_;
    std::uint32_t element_bits_;
    std::vector<Section> sections_;
    std::deque<std::vector<std::uint64_t>> owned_;
};

class ArchiveReader {
public:
    // Checks the header (check_archive_header), its checksum and the section
    // table (every section inside the file, aligned, in order, zero padding
    // between); `next` checks each section's checksum.
    // ValueError naming what is wrong otherwise.
    static Result<ArchiveReader> open(SharedArray<std::byte> bytes);

    IndexClass index_class() const { return index_class_; }
    std::uint32_t element_bits() const { return element_bits_; }

    // The next section as an array of T, which must carry `tag` and T's size
    // and match its checksum.
    template <class T>
    Result<SharedArray<T>> next(SectionTag tag) {
        TRY(const Span section, next_section(tag, sizeof(T)));
        if (const auto checked = check_section(section, nullptr, nullptr, nullptr); !checked) return checked.error();
        return SharedArray<T>(bytes_.owner(), reinterpret_cast<const T*>(section.data), section.size / sizeof(T));
    }
    // The same, running `check` in the checksum's pass: check(entries, begin,
    // end) for stretches [begin, end) that together cover the section's
    // entries once, in any order and from several threads at once; it may
    // read any entry, and returns false when the section is damaged. The
    // section is refused with `failure` when a call returns false and the
    // checksum matches (a checksum that does not match is reported first).
    template <class T, class Check>
    Result<SharedArray<T>> next(SectionTag tag, const Check& check, const char* failure) {
        TRY(const Span section, next_section(tag, sizeof(T)));
        const std::span<const T> entries(reinterpret_cast<const T*>(section.data), section.size / sizeof(T));
        const auto check_bytes = [](const void* context, std::span<const std::byte> all, std::uint64_t begin,
                                    std::uint64_t end) {
            const std::span<const T> entries(reinterpret_cast<const T*>(all.data()), all.size() / sizeof(T));
            return (*static_cast<const Check*>(context))(entries, begin / sizeof(T), end / sizeof(T));
        };
        if (const auto checked = check_section(section, check_bytes, &check, failure); !checked) return checked.error();
        return SharedArray<T>(bytes_.owner(), entries.data(), entries.size());
    }
    // The next fields section, which must hold exactly `count` values.
    Result<SharedArray<std::uint64_t>> next_fields(std::uint64_t count) {
        TRY(SharedArray<std::uint64_t> fields, next<std::uint64_t>(SectionTag::fields));
        if (fields.size() != count) return damaged("index file damaged: a structure has the wrong number of fields");
        return fields;
    }
    // Whether every section has been read; a file with sections to spare is
    // refused.
    bool finished() const { return next_section_ == section_count_; }

private:
    struct Span {
        const std::byte* data;
        std::uint64_t size;
        std::uint32_t checksum;  // what the table records
    };
    Result<Span> next_section(SectionTag tag, std::uint32_t element_size);
    // check(context, section, begin, end) over byte stretches of the section.
    using StretchCheck = bool (*)(const void* context, std::span<const std::byte> section, std::uint64_t begin,
                                  std::uint64_t end);
    // Checks the section's checksum, and runs `check` (when not null) in the
    // same pass; ValueError with `failure` when a check fails.
    Result<bool> check_section(Span section, StretchCheck check, const void* context, const char* failure) const;

    explicit ArchiveReader(SharedArray<std::byte> bytes) : bytes_(std::move(bytes)) {}

    SharedArray<std::byte> bytes_;
    IndexClass index_class_ = IndexClass::fm_index;
    std::uint32_t element_bits_ = 0;
    std::uint32_t version_ = archive_format_version;
    std::uint64_t section_count_ = 0;
    std::uint64_t next_section_ = 0;
};

}  // namespace textrove
