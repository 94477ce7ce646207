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
// sections must be zero. The checksum is CRC-32 (zlib's): any change of up
// to 32 consecutive bits is detected, and so is any change of two bits in a
// section shorter than 512 MiB (CRC-32's polynomial guarantees it below
// 2^32 bits); any other change with probability 1 - 2^-32. Checksums guard
// against damage, not malice: what a structure relies on for memory safety
// it validates itself.
//
// Time: opening checks the header and table and runs one checksum pass over
// the sections (zlib's CRC-32 reads about 2 GB/s); writing runs one checksum
// pass and one copy. Space: the writer keeps views of the arrays, and owns
// what a structure computes only to save it: the fields sections, and a
// Huffman wavelet matrix's leaf counts and leaf keys (8 bytes per distinct
// Symbol); the reader keeps the table's place.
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
inline constexpr std::uint32_t archive_format_version = 1;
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
    // Checks the header (check_archive_header), the section table (every
    // section inside the file, aligned, in order, zero padding between) and
    // every checksum.
    // ValueError naming what is wrong otherwise.
    static Result<ArchiveReader> open(SharedArray<std::byte> bytes);

    IndexClass index_class() const { return index_class_; }
    std::uint32_t element_bits() const { return element_bits_; }

    // The next section as an array of T, which must carry `tag` and T's size.
    template <class T>
    Result<SharedArray<T>> next(SectionTag tag) {
        TRY(const Span section, next_section(tag, sizeof(T)));
        return SharedArray<T>(bytes_.owner(), reinterpret_cast<const T*>(section.data), section.size / sizeof(T));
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
    };
    Result<Span> next_section(SectionTag tag, std::uint32_t element_size);

    explicit ArchiveReader(SharedArray<std::byte> bytes) : bytes_(std::move(bytes)) {}

    SharedArray<std::byte> bytes_;
    IndexClass index_class_ = IndexClass::fm_index;
    std::uint32_t element_bits_ = 0;
    std::uint64_t section_count_ = 0;
    std::uint64_t next_section_ = 0;
};

}  // namespace textrove
