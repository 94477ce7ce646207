/*
 * Lays out and reads back a saved index's archive: the writer sizes the file, places each section
 * at the next aligned offset and checksums each section and then the header and table. The reader
 * validates the header, the table and all padding once in `open`, then hands out sections through
 * a cursor (`next_section_`) that moves one table row per request, so a loader must ask for
 * sections in the order they were saved. Each section's checksum is checked only when it is
 * requested, in a pass split into parts whose CRCs are combined in order. The checksum algorithm
 * follows the version: CRC-32 for version 1, CRC-32C otherwise.
 */
#include "storage/archive.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "runtime/interruption.hpp"
#include "runtime/parallel.hpp"
#include "storage/checksum.hpp"

namespace textrove {

namespace {

// "\x89TXR\r\n\x1a\n": a high byte first, so that no text file starts so,
// and the line endings that a text-mode transfer would alter.
constexpr unsigned char magic[8] = {0x89, 'T', 'X', 'R', '\r', '\n', 0x1a, '\n'};
// Written in the saving machine's byte order: another order reads it reversed.
constexpr std::uint32_t byte_order_mark = 0x01020304;
// The mark as a machine of the other byte order reads it, so such a file gets its own message
// rather than the one for damage.
constexpr std::uint32_t reversed_byte_order_mark = 0x04030201;

constexpr std::uint64_t header_size = archive_header_size;
// A table row holds offset (8 bytes), size (8), tag (4), element size (4), checksum (4) and a
// reserved word (4).
constexpr std::uint64_t table_entry_size = 32;

// Where each header field and table-entry field lies, in bytes.
namespace header {
// Bytes 40 to 59, between the section count and the checksum, are reserved and must be zero;
// `open` checks that range.
constexpr std::uint64_t byte_order = 8, version = 12, index_class = 16, element_bits = 20, file_size = 24,
                        section_count = 32, checksum = 60;
}
namespace entry {
constexpr std::uint64_t offset = 0, size = 8, tag = 16, element_size = 20, checksum = 24, reserved = 28;
}

template <class T>
void put(std::byte* at, T value) {
    // memcpy reads and writes at any alignment without breaking aliasing rules; values keep the
    // machine's byte order.
    std::memcpy(at, &value, sizeof(T));
}

template <class T>
T get(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// The first format version, whose checksum is CRC-32; the reader reads it
// and the current one (archive_format_version), whose checksum is CRC-32C.
constexpr std::uint32_t crc32_version = 1;

// A checksum pass reads this much between polls for interruption (4 to 30
// µs), and a structure's check reads it while it is still in cache.
constexpr std::uint64_t stretch_bytes = std::uint64_t{1} << 16;

std::uint32_t checksum(std::uint32_t version, std::span<const std::byte> bytes, std::uint32_t crc = 0) {
    // Any version other than 1 takes CRC-32C; only versions 1 and 2 get past check_archive_header.
    return version == crc32_version ? crc32(bytes, crc) : crc32c(bytes, crc);
}

// The checksum of two pieces in a row, from theirs and the second's length.
std::uint32_t combined_checksum(std::uint32_t version, std::uint32_t first, std::uint32_t second,
                                std::uint64_t second_length) {
    return version == crc32_version ? crc32_combine(first, second, second_length)
                                    : crc32c_combine(first, second, second_length);
}

// The checksum of `bytes` in stretches, polling for interruption between
// them.
std::uint32_t checksum_polling(std::uint32_t version, std::span<const std::byte> bytes) {
    std::uint32_t crc = 0;
    // The running CRC is passed into each stretch, so the result equals one pass: 150000 bytes are
    // read as 65536, 65536 and 18928. An empty span returns 0 without polling.
    for (std::uint64_t at = 0; at < bytes.size(); at += stretch_bytes) {
        poll_interruption();
        crc = checksum(version, bytes.subspan(at, std::min(stretch_bytes, bytes.size() - at)), crc);
    }
    return crc;
}

// The checksum of the header before its checksum field, then the table.
std::uint32_t header_checksum(std::uint32_t version, const std::byte* file, std::uint64_t table_end) {
    // Bytes 60 to 63 are left out, so writing the checksum into the header does not change what it
    // covers; the table starts at byte 64.
    const std::uint32_t crc = checksum(version, {file, header::checksum});
    return checksum(version, {file + header_size, table_end - header_size}, crc);
}

std::uint64_t aligned(std::uint64_t offset) {
    // Rounds up to a multiple of 64: 100 becomes 128, and 128 stays 128.
    return (offset + archive_alignment - 1) / archive_alignment * archive_alignment;
}

bool all_zero(std::span<const std::byte> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

std::uint64_t ArchiveWriter::size() const {
    // Two sections of 24 and 8 bytes: 64 + 64 = 128, then 128 + 24 = 152, then aligned(152) = 192
    // and 192 + 8 = 200.
    std::uint64_t at = header_size + sections_.size() * table_entry_size;
    for (const Section& section : sections_) at = aligned(at) + section.size;
    return at;
}

std::vector<std::byte> ArchiveWriter::header_and_table() const {
    // Zero-filled, so the header's reserved range and each row's reserved word are zero, as `open`
    // requires.
    std::vector<std::byte> head(header_size + sections_.size() * table_entry_size, std::byte{0});
    std::memcpy(head.data(), magic, sizeof magic);
    put(head.data() + header::byte_order, byte_order_mark);
    put(head.data() + header::version, archive_format_version);
    put(head.data() + header::index_class, static_cast<std::uint32_t>(index_class_));
    put(head.data() + header::element_bits, element_bits_);
    put(head.data() + header::file_size, size());
    put(head.data() + header::section_count, std::uint64_t{sections_.size()});
    // These offsets must match where `write` places each section; both round the running end up
    // the same way.
    std::uint64_t at = head.size();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        std::byte* row = head.data() + header_size + i * table_entry_size;
        at = aligned(at);
        put(row + entry::offset, at);
        put(row + entry::size, section.size);
        put(row + entry::tag, static_cast<std::uint32_t>(section.tag));
        put(row + entry::element_size, section.element_size);
        // One checksum pass per section on this thread, polling for interruption.
        put(row + entry::checksum, checksum_polling(archive_format_version, {section.data, section.size}));
        at += section.size;
    }
    // Written last, once every field it covers, the file size included, is in place.
    put(head.data() + header::checksum, header_checksum(archive_format_version, head.data(), head.size()));
    return head;
}

Result<std::uint64_t> check_archive_header(std::span<const std::byte> header, std::uint64_t file_size) {
    const std::byte* file = header.data();
    if (header.size() < header_size || std::memcmp(file, magic, sizeof magic) != 0) {
        return damaged("not a textrove index file");
    }
    const auto order = get<std::uint32_t>(file + header::byte_order);
    if (order == reversed_byte_order_mark) {
        return damaged("the index file was saved on a machine of the other byte order");
    }
    if (order != byte_order_mark) return damaged("index file damaged: its byte-order mark is unknown");
    const auto version = get<std::uint32_t>(file + header::version);
    if (version != crc32_version && version != archive_format_version) {
        return damaged(
            "the index file was saved in a format version that this textrove does not read (it reads "
            "versions 1 and 2)");
    }
    // The recorded length must equal the real length exactly, so a truncated or extended file
    // stops here.
    if (get<std::uint64_t>(file + header::file_size) != file_size) {
        return damaged("index file damaged: its length differs from the length its header records");
    }
    // The count is checked against the length before the table is read.
    const auto section_count = get<std::uint64_t>(file + header::section_count);
    // Dividing the room left instead of multiplying the count keeps a huge recorded count from
    // overflowing.
    if (section_count > (file_size - header_size) / table_entry_size) {
        return damaged("index file damaged: its section table does not fit in the file");
    }
    return section_count;
}

Result<ArchiveReader> ArchiveReader::open(SharedArray<std::byte> bytes) {
    const std::byte* file = bytes.data();
    const std::uint64_t file_size = bytes.size();
    // Only the first 64 bytes (or the whole of a shorter file) are passed, as check_archive_header
    // expects.
    TRY(const std::uint64_t section_count, check_archive_header({file, std::min(file_size, header_size)}, file_size));
    const std::uint64_t table_end = header_size + section_count * table_entry_size;
    const auto version = get<std::uint32_t>(file + header::version);
    // The version read here selects the algorithm; check_archive_header already admitted it.
    if (header_checksum(version, file, table_end) != get<std::uint32_t>(file + header::checksum)) {
        return damaged("index file damaged: the checksum of its header does not match");
    }
    if (!all_zero({file + header::section_count + 8, header::checksum - header::section_count - 8})) {
        return damaged("index file damaged: nonzero bytes in the header's reserved space");
    }

    // Sections follow the table in order, each at the first aligned offset
    // after the one before, so every gap is the padding of one alignment.
    std::uint64_t at = table_end;
    for (std::uint64_t i = 0; i < section_count; ++i) {
        const std::byte* row = file + header_size + i * table_entry_size;
        const auto offset = get<std::uint64_t>(row + entry::offset);
        const auto size = get<std::uint64_t>(row + entry::size);
        // offset must equal the aligned end of the section before, so sections cannot overlap or
        // leave larger gaps; offset is checked against file_size first so that `file_size -
        // offset` cannot wrap.
        if (offset != aligned(at) || offset > file_size || size > file_size - offset) {
            return damaged("index file damaged: a section lies outside its place in the file");
        }
        if (get<std::uint32_t>(row + entry::reserved) != 0) {
            return damaged("index file damaged: nonzero bytes in the section table's reserved space");
        }
        // For the first section this is the padding between the end of the table and its offset.
        if (!all_zero({file + at, offset - at})) return damaged("index file damaged: nonzero padding between sections");
        at = offset + size;
    }
    // A 256-byte file whose last section ends at 200 is refused here.
    if (at != file_size) return damaged("index file damaged: bytes after its last section");

    ArchiveReader reader(std::move(bytes));
    reader.index_class_ = static_cast<IndexClass>(get<std::uint32_t>(file + header::index_class));
    reader.element_bits_ = get<std::uint32_t>(file + header::element_bits);
    reader.version_ = version;
    reader.section_count_ = section_count;
    return reader;
}

auto ArchiveReader::next_section(SectionTag tag, std::uint32_t element_size) -> Result<Span> {
    // Asking for one section more than the table holds means the file has fewer sections than the
    // loader expects.
    if (next_section_ == section_count_) return damaged("index file damaged: it ends before its last section");
    // The cursor advances even when the checks below refuse the row.
    const std::byte* row = bytes_.data() + header_size + next_section_++ * table_entry_size;
    if (get<std::uint32_t>(row + entry::tag) != static_cast<std::uint32_t>(tag) ||
        get<std::uint32_t>(row + entry::element_size) != element_size) {
        return damaged("index file damaged: a section holds other data than its place calls for");
    }
    const auto size = get<std::uint64_t>(row + entry::size);
    // A section of 20 bytes read as 8-byte entries is refused here.
    if (size % element_size != 0)
        return damaged("index file damaged: a section's length is not a whole number of entries");
    // `open` already proved that offset and size lie inside the file.
    return Span{bytes_.data() + get<std::uint64_t>(row + entry::offset), size,
                get<std::uint32_t>(row + entry::checksum)};
}

// Each part reads a run of whole stretches (the last part the rest), so a
// check sees whole entries; the parts' CRCs are combined in order.
Result<bool> ArchiveReader::check_section(Span section, StretchCheck check, const void* context,
                                          const char* failure) const {
    const std::span<const std::byte> bytes(section.data, section.size);
    const std::size_t parts = parts_for(section.size);
    // Each part writes only its own slot, so no lock guards the vector.
    std::vector<std::uint32_t> crcs(parts, 0);
    // Parts may run on several threads; any failing stretch clears the flag and nothing sets it
    // back.
    std::atomic<bool> checks_passed = true;
    run_parts(parts, [&](std::size_t part) {
        const std::uint64_t end = part_start(part + 1, parts, section.size, stretch_bytes);
        std::uint32_t crc = 0;
        for (std::uint64_t at = part_start(part, parts, section.size, stretch_bytes); at < end;) {
            poll_interruption();
            const std::uint64_t stretch_end = std::min(at + stretch_bytes, end);
            crc = checksum(version_, bytes.subspan(at, stretch_end - at), crc);
            // The check is handed byte offsets; the wrapper in `next` turns them into entry
            // indices.
            if (check != nullptr && !check(context, bytes, at, stretch_end)) {
                checks_passed.store(false, std::memory_order_relaxed);
            }
            at = stretch_end;
        }
        crcs[part] = crc;
    });
    std::uint32_t crc = crcs[0];
    for (std::size_t part = 1; part < parts; ++part) {
        // Combining needs the length of the piece being appended, which is this part's span
        // between its start and the next part's start.
        const std::uint64_t length = part_start(part + 1, parts, section.size, stretch_bytes) -
                                     part_start(part, parts, section.size, stretch_bytes);
        crc = combined_checksum(version_, crc, crcs[part], length);
    }
    // A checksum mismatch is reported before a failed structure check, as `next` promises.
    if (crc != section.checksum) return damaged("index file damaged: the checksum of a section does not match");
    if (!checks_passed.load(std::memory_order_relaxed)) return damaged(failure);
    return true;
}

}  // namespace textrove
