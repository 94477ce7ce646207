// Index files: an FMIndex or MultiFMIndex of any width saved as an archive
// (storage/archive.hpp; the layout is in docs/file-format.md), to a file or to
// bytes, and loaded back from bytes, which may be a mapped file.
//
// The archive's header records the class and the Element width; the class's
// own sections follow. Loading refuses another class's file by name, any
// file whose sections are not exactly those its class saves, and any whose
// characters are not code units of a str of its width.
// Time: saving is one checksum pass and one copy of the index; loading is
// one checksum pass on every CPU, in which the bit vectors check their rank
// directories, plus passes over the distinct characters and the documents,
// with no copy of the arrays. A mapped 98 MB file of 95 M characters loaded
// in 12 ms on two CPUs, 8 to 11 of them the checksum pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>

#include "index/fm_index.hpp"
#include "index/multi_fm_index.hpp"
#include "runtime/result.hpp"
#include "storage/archive.hpp"
#include "storage/file_io.hpp"
#include "storage/shared_array.hpp"

namespace textrove {

// An immutable index of one of the three widths, shared.
template <template <class> class Index>
using SharedIndexOfAnyWidth =
    std::variant<std::shared_ptr<const Index<std::uint8_t>>, std::shared_ptr<const Index<std::uint16_t>>,
                 std::shared_ptr<const Index<std::uint32_t>>>;

template <template <class> class Index>
struct IndexFileClass;
template <>
struct IndexFileClass<FMIndex> {
    static constexpr IndexClass value = IndexClass::fm_index;
    static constexpr const char* other_class = "the file holds a MultiFMIndex, not an FMIndex";
};
template <>
struct IndexFileClass<MultiFMIndex> {
    static constexpr IndexClass value = IndexClass::multi_fm_index;
    static constexpr const char* other_class = "the file holds an FMIndex, not a MultiFMIndex";
};

// The archive of `index`. It views the index's arrays: the index must
// outlive it.
template <template <class> class Index, class Element>
ArchiveWriter index_archive(const Index<Element>& index) {
    ArchiveWriter archive(IndexFileClass<Index>::value, 8 * sizeof(Element));
    index.save(archive);
    return archive;
}

// Saves `index` to the file at `path`, atomically (see AtomicFileWriter).
template <template <class> class Index, class Element>
Result<bool> save_index_file(const Index<Element>& index, const std::string& path) {
    const ArchiveWriter archive = index_archive(index);
    TRY(AtomicFileWriter file, AtomicFileWriter::create(path));
    archive.write([&](std::span<const std::byte> bytes) { file.write(bytes); });
    return file.commit();
}

// Whether every Symbol of `bwt` but the sentinels is a code unit of a str of
// the Element's width: up to U+10FFFF in the widest. One look per leaf.
template <class Element, class Store>
bool holds_code_units_only(const Store& bwt) {
    constexpr std::uint64_t largest = std::min<std::uint64_t>(std::numeric_limits<Element>::max(), 0x10FFFF);
    for (std::uint64_t leaf = 0; leaf < bwt.leaf_count(); ++leaf) {
        const Symbol<Element> symbol = bwt.leaf_symbol(leaf);
        if (!symbol.is_sentinel() && symbol.value() > largest) return false;
    }
    return true;
}

// The index that `bytes` hold (64-byte aligned), viewing them in place.
// ValueError naming what is wrong when they hold no valid index of this
// class.
template <template <class> class Index>
Result<SharedIndexOfAnyWidth<Index>> load_index(SharedArray<std::byte> bytes) {
    TRY(ArchiveReader archive, ArchiveReader::open(std::move(bytes)));
    const IndexClass saved_class = archive.index_class();
    if (saved_class != IndexClass::fm_index && saved_class != IndexClass::multi_fm_index) {
        return damaged("index file damaged: it names no known index class");
    }
    if (saved_class != IndexFileClass<Index>::value) return damaged(IndexFileClass<Index>::other_class);
    const auto load = [&]<class Element>() -> Result<SharedIndexOfAnyWidth<Index>> {
        TRY(Index<Element> index, Index<Element>::load(archive));
        if (!archive.finished()) return damaged("index file damaged: sections left over after the index");
        if (!holds_code_units_only<Element>(index.base().bwt())) {
            return damaged("index file damaged: a character beyond the largest code point");
        }
        return SharedIndexOfAnyWidth<Index>(std::make_shared<const Index<Element>>(std::move(index)));
    };
    switch (archive.element_bits()) {
        case 8:
            return load.template operator()<std::uint8_t>();
        case 16:
            return load.template operator()<std::uint16_t>();
        case 32:
            return load.template operator()<std::uint32_t>();
        default:
            return damaged("index file damaged: it names no known character width");
    }
}

}  // namespace textrove
