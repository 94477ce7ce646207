#include "storage/archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "runtime/interruption.hpp"

namespace textrove {

namespace {

// "\x89TXR\r\n\x1a\n": a high byte first, so that no text file starts so,
// and the line endings that a text-mode transfer would alter.
constexpr unsigned char magic[8] = {0x89, 'T', 'X', 'R', '\r', '\n', 0x1a, '\n'};
// Written in the saving machine's byte order: another order reads it reversed.
constexpr std::uint32_t byte_order_mark = 0x01020304;
constexpr std::uint32_t reversed_byte_order_mark = 0x04030201;

constexpr std::uint64_t header_size = archive_header_size;
constexpr std::uint64_t table_entry_size = 32;

// Where each header field and table-entry field lies, in bytes.
namespace header {
constexpr std::uint64_t byte_order = 8, version = 12, index_class = 16, element_bits = 20, file_size = 24,
                        section_count = 32, checksum = 60;
}
namespace entry {
constexpr std::uint64_t offset = 0, size = 8, tag = 16, element_size = 20, checksum = 24, reserved = 28;
}

template <class T>
void put(std::byte* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

template <class T>
T get(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// CRC-32 of `bytes`, continuing from `crc`; polls for interruption between
// chunks of 64 KiB (about 30 µs each).
std::uint32_t crc32_of(std::span<const std::byte> bytes, std::uint32_t crc = 0) {
    constexpr std::size_t chunk = std::size_t{1} << 16;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        poll_interruption();
        const std::size_t length = std::min(chunk, bytes.size() - at);
        crc =
            static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data() + at), length));
    }
    return crc;
}

std::uint64_t aligned(std::uint64_t offset) {
    return (offset + archive_alignment - 1) / archive_alignment * archive_alignment;
}

bool all_zero(std::span<const std::byte> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

std::uint64_t ArchiveWriter::size() const {
    std::uint64_t at = header_size + sections_.size() * table_entry_size;
    for (const Section& section : sections_) at = aligned(at) + section.size;
    return at;
}

std::vector<std::byte> ArchiveWriter::header_and_table() const {
    std::vector<std::byte> head(header_size + sections_.size() * table_entry_size, std::byte{0});
    std::memcpy(head.data(), magic, sizeof magic);
    put(head.data() + header::byte_order, byte_order_mark);
    put(head.data() + header::version, archive_format_version);
    put(head.data() + header::index_class, static_cast<std::uint32_t>(index_class_));
    put(head.data() + header::element_bits, element_bits_);
    put(head.data() + header::file_size, size());
    put(head.data() + header::section_count, std::uint64_t{sections_.size()});
    std::uint64_t at = head.size();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        std::byte* row = head.data() + header_size + i * table_entry_size;
        at = aligned(at);
        put(row + entry::offset, at);
        put(row + entry::size, section.size);
        put(row + entry::tag, static_cast<std::uint32_t>(section.tag));
        put(row + entry::element_size, section.element_size);
        put(row + entry::checksum, crc32_of({section.data, section.size}));
        at += section.size;
    }
    // The header's checksum covers the header before it and the table after it.
    std::uint32_t crc = crc32_of({head.data(), header::checksum});
    crc = crc32_of({head.data() + header_size, head.size() - header_size}, crc);
    put(head.data() + header::checksum, crc);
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
    if (get<std::uint32_t>(file + header::version) != archive_format_version) {
        return damaged(
            "the index file was saved in a format version that this textrove does not read (it reads "
            "version 1)");
    }
    if (get<std::uint64_t>(file + header::file_size) != file_size) {
        return damaged("index file damaged: its length differs from the length its header records");
    }
    // The count is checked against the length before the table is read.
    const auto section_count = get<std::uint64_t>(file + header::section_count);
    if (section_count > (file_size - header_size) / table_entry_size) {
        return damaged("index file damaged: its section table does not fit in the file");
    }
    return section_count;
}

Result<ArchiveReader> ArchiveReader::open(SharedArray<std::byte> bytes) {
    const std::byte* file = bytes.data();
    const std::uint64_t file_size = bytes.size();
    TRY(const std::uint64_t section_count, check_archive_header({file, std::min(file_size, header_size)}, file_size));
    const std::uint64_t table_end = header_size + section_count * table_entry_size;
    std::uint32_t crc = crc32_of({file, header::checksum});
    crc = crc32_of({file + header_size, table_end - header_size}, crc);
    if (crc != get<std::uint32_t>(file + header::checksum)) {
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
        if (offset != aligned(at) || offset > file_size || size > file_size - offset) {
            return damaged("index file damaged: a section lies outside its place in the file");
        }
        if (get<std::uint32_t>(row + entry::reserved) != 0) {
            return damaged("index file damaged: nonzero bytes in the section table's reserved space");
        }
        if (!all_zero({file + at, offset - at})) return damaged("index file damaged: nonzero padding between sections");
        if (crc32_of({file + offset, size}) != get<std::uint32_t>(row + entry::checksum)) {
            return damaged("index file damaged: the checksum of a section does not match");
        }
        at = offset + size;
    }
    if (at != file_size) return damaged("index file damaged: bytes after its last section");

    ArchiveReader reader(std::move(bytes));
    reader.index_class_ = static_cast<IndexClass>(get<std::uint32_t>(file + header::index_class));
    reader.element_bits_ = get<std::uint32_t>(file + header::element_bits);
    reader.section_count_ = section_count;
    return reader;
}

auto ArchiveReader::next_section(SectionTag tag, std::uint32_t element_size) -> Result<Span> {
    if (next_section_ == section_count_) return damaged("index file damaged: it ends before its last section");
    const std::byte* row = bytes_.data() + header_size + next_section_++ * table_entry_size;
    if (get<std::uint32_t>(row + entry::tag) != static_cast<std::uint32_t>(tag) ||
        get<std::uint32_t>(row + entry::element_size) != element_size) {
        return damaged("index file damaged: a section holds other data than its place calls for");
    }
    const auto size = get<std::uint64_t>(row + entry::size);
    if (size % element_size != 0)
        return damaged("index file damaged: a section's length is not a whole number of entries");
    return Span{bytes_.data() + get<std::uint64_t>(row + entry::offset), size};
}

}  // namespace textrove
