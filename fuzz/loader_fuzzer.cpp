// Fuzz target for loading saved indexes (libFuzzer).
//
// An input is one mode byte followed by the bytes of a file. An odd mode
// byte has the file's checksums recomputed (testing_files::reseal) before
// it is loaded, so that any change reaches the structures' own validation;
// an even one loads the bytes as they are, which mostly exercises the
// header, table and checksum checks. The file is loaded as an FMIndex and as
// a MultiFMIndex. A load must fail with ValueError, or give an index that
// saves back to exactly the bytes it was loaded from, rewritten in the
// current format version (the loader accepts only files that a saver would
// write), and over which every kind of query either reports the index
// damaged (ValueError, or DamagedIndex thrown) or gives sane answers
// (testing_files::exercise says which), without reading outside its arrays
// (the sanitizers watch). Anything else, InvariantViolation included,
// aborts with a message, which libFuzzer reports as a crash.
//
// Mutations (LLVMFuzzerCustomMutator): half of them take the file apart
// into its header and sections (docs/file-format.md), make one or two edits
// of the kind a hand-made file holds, lay the file out again and reseal it,
// so that the edit reaches the structures' checks and, when it passes them,
// the queries. The edits go by what a section holds: a Symbol key set to the
// sentinel's, to the largest of the width or one past it, to a code point
// just past U+10FFFF or to a neighbour's, two keys swapped; a leaf count or
// a field changed; a document start moved, keeping the starts ascending or
// not; a packed integer (a sample) rewritten, inside its width; bits of a bit
// vector flipped or swapped with its rank directory made to agree, or not;
// the header's format version, class or width changed; a section dropped,
// repeated, moved or grown or shrunk by an entry. The other half are
// libFuzzer's byte-level mutations (LLVMFuzzerMutate), which also flip the
// mode byte.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "index/index_file.hpp"
#include "index_file_bytes.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace textrove {
namespace {

[[noreturn]] void fail(const char* index_class, const char* what, const char* detail) {
    std::fprintf(stderr, "loader_fuzzer: %s: %s%s\n", index_class, what, detail);
    std::abort();
}

template <template <class> class Index>
void load_and_query(const std::vector<std::byte>& file) {
    const char* const index_class = IndexFileClass<Index>::value == IndexClass::fm_index ? "FMIndex" : "MultiFMIndex";
    const auto check = [&](bool condition, const char* what) {
        if (!condition) fail(index_class, what, "");
    };
    try {
        const auto loaded = load_index<Index>(aligned_copy(file));
        if (!loaded.ok()) {
            check(loaded.error().kind == ErrorKind::value_error, "a load failed with another error than ValueError");
            return;
        }
        std::visit(
            [&](const auto& index) {
                // The saver writes the current version; an older file loads
                // and saves as its rewrite in that version.
                check(testing_files::file_bytes(*index) == testing_files::as_version(file, archive_format_version),
                      "a loaded index saves to other bytes than its file's");
                testing_files::exercise(*index);
            },
            *loaded);
    } catch (const DamagedIndex&) {
    } catch (const InvariantViolation& violation) {
        fail(index_class, "InvariantViolation: ", violation.what());
    } catch (const testing_files::InsaneAnswer& insane) {
        fail(index_class, "insane answer: ", insane.what());
    }
}

// An index file taken apart: its header and its sections, each with the
// tag and entry size its table entry records and its words (every section
// of a file the saver writes is a whole number of 64-bit words).
struct ArchiveImage {
    static constexpr std::size_t header_size = 64, entry_size = 32, alignment = 64;
    // More sections than any index has: the edits stay cheap.
    static constexpr std::uint64_t most_sections = 256;

    struct Section {
        std::uint32_t tag;
        std::uint32_t entry_size;
        std::vector<std::uint64_t> words;
    };

    std::array<std::byte, header_size> header;
    std::vector<Section> sections;

    // Nothing when the table does not describe sections inside the file, or a
    // section is no whole number of words.
    static std::optional<ArchiveImage> parse(std::span<const std::byte> file) {
        if (file.size() < header_size) return std::nullopt;
        ArchiveImage image;
        std::memcpy(image.header.data(), file.data(), header_size);
        const std::uint64_t count = testing_files::read_u64(file, 32);
        if (count > most_sections || count > (file.size() - header_size) / entry_size) return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = header_size + i * entry_size;
            const std::uint64_t offset = testing_files::read_u64(file, at);
            const std::uint64_t size = testing_files::read_u64(file, at + 8);
            if (offset > file.size() || size > file.size() - offset || size % 8 != 0) return std::nullopt;
            Section section{u32_at(file, at + 16), u32_at(file, at + 20), std::vector<std::uint64_t>(size / 8)};
            if (size != 0) std::memcpy(section.words.data(), file.data() + offset, size);
            image.sections.push_back(std::move(section));
        }
        return image;
    }

    // The file laid out as the saver lays it out (the table after the
    // header, each section at the next multiple of 64, zeros between), with
    // its length and section count set and every checksum recomputed;
    // nothing when it would be longer than `max_size`.
    std::optional<std::vector<std::byte>> bytes(std::size_t max_size) const {
        std::vector<std::uint64_t> offsets;
        std::uint64_t end = header_size + sections.size() * entry_size;
        for (const Section& section : sections) {
            const std::uint64_t offset = (end + alignment - 1) / alignment * alignment;
            offsets.push_back(offset);
            end = offset + section.words.size() * 8;
        }
        if (end > max_size) return std::nullopt;
        std::vector<std::byte> file(end);
        std::memcpy(file.data(), header.data(), header_size);
        put(file, 24, end);
        put(file, 32, std::uint64_t{sections.size()});
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::uint64_t at = header_size + i * entry_size;
            put(file, at, offsets[i]);
            put(file, at + 8, std::uint64_t{sections[i].words.size() * 8});
            put(file, at + 16, sections[i].tag);
            put(file, at + 20, sections[i].entry_size);
            if (!sections[i].words.empty()) {
                std::memcpy(file.data() + offsets[i], sections[i].words.data(), sections[i].words.size() * 8);
            }
        }
        testing_files::reseal(file);
        return file;
    }

    std::uint32_t header_u32(std::size_t at) const { return u32_at(header, at); }
    void set_header_u32(std::size_t at, std::uint32_t value) { std::memcpy(header.data() + at, &value, sizeof value); }

private:
    static std::uint32_t u32_at(std::span<const std::byte> bytes, std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return value;
    }
    template <class T>
    static void put(std::vector<std::byte>& file, std::size_t at, T value) {
        std::memcpy(file.data() + at, &value, sizeof value);
    }
};

// Makes the structural edits on an ArchiveImage, drawing its choices from
// `random`.
class Editor {
public:
    using Section = ArchiveImage::Section;

    Editor(ArchiveImage& image, std::minstd_rand& random) : image_(image), random_(random) {}

    // One edit; false when the file has nothing it could make it on.
    bool edit() {
        const std::uint64_t what = below(16);
        if (what == 0) return edit_header();
        if (what == 1) return edit_sections();
        if (image_.sections.empty()) return false;
        const std::size_t i = below(image_.sections.size());
        switch (static_cast<SectionTag>(image_.sections[i].tag)) {
            case SectionTag::fields:
                return edit_fields(image_.sections[i].words);
            case SectionTag::bit_vector_blocks:
                return edit_bit_vector(i);
            case SectionTag::packed_integers:
                return edit_packed_integers(i);
            case SectionTag::symbol_keys:
                return edit_symbol_keys(image_.sections[i].words);
            case SectionTag::leaf_counts:
                return edit_leaf_counts(image_.sections[i].words);
            case SectionTag::document_starts:
                return edit_document_starts(image_.sections[i].words);
        }
        return false;
    }

private:
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(random_);
    }
    std::uint64_t any_word() { return between(0, ~std::uint64_t{0}); }
    static std::uint64_t low_bits(std::uint64_t width) {
        return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    }

    // Another word of the same section, or a neighbour's when `near`.
    std::uint64_t other_entry(const std::vector<std::uint64_t>& words, std::size_t i, bool near) {
        if (words.size() == 1 || !near) return words[below(words.size())];
        if (i == 0) return words[1];
        if (i + 1 == words.size()) return words[i - 1];
        return words[below(2) == 0 ? i - 1 : i + 1];
    }

    // A value of some fields section of the file: a length, a count, a width.
    std::uint64_t some_field() {
        std::vector<std::uint64_t> values;
        for (const Section& section : image_.sections) {
            if (section.tag == static_cast<std::uint32_t>(SectionTag::fields)) {
                values.insert(values.end(), section.words.begin(), section.words.end());
            }
        }
        return values.empty() ? 0 : values[below(values.size())];
    }

    // The format version, class or width; resealing then checksums the file
    // as its version does (CRC-32 for version 1, CRC-32C for version 2).
    bool edit_header() {
        constexpr std::size_t version_at = 12, class_at = 16, width_at = 20;
        switch (below(3)) {
            case 0: {
                constexpr std::uint32_t versions[] = {1, 2, 3};
                image_.set_header_u32(version_at, versions[below(3)]);
                return true;
            }
            case 1:
                image_.set_header_u32(class_at, 3 - image_.header_u32(class_at));
                return true;
            default: {
                constexpr std::uint32_t widths[] = {8, 16, 32};
                image_.set_header_u32(width_at, widths[below(3)]);
                return true;
            }
        }
    }

    // Drops, repeats or moves a section, or grows or shrinks it by an entry.
    bool edit_sections() {
        auto& sections = image_.sections;
        if (sections.empty()) return false;
        const std::size_t i = below(sections.size());
        Section& section = sections[i];
        const std::size_t entry_words = section.entry_size == 64 ? 8 : 1;
        switch (below(5)) {
            case 0:
                sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            case 1:
                sections.insert(sections.begin() + static_cast<std::ptrdiff_t>(i), section);
                return true;
            case 2: {
                const std::size_t j = below(sections.size());
                std::swap(sections[i], sections[j]);
                return i != j;
            }
            case 3: {
                // A copy of an entry, inserted beside it.
                if (section.words.size() < entry_words) return false;
                const std::size_t at = below(section.words.size() / entry_words) * entry_words;
                const std::vector<std::uint64_t> entry(
                    section.words.begin() + static_cast<std::ptrdiff_t>(at),
                    section.words.begin() + static_cast<std::ptrdiff_t>(at + entry_words));
                section.words.insert(section.words.begin() + static_cast<std::ptrdiff_t>(at), entry.begin(),
                                     entry.end());
                return true;
            }
            default: {
                if (section.words.size() < entry_words) return false;
                const std::size_t at = below(section.words.size() / entry_words) * entry_words;
                section.words.erase(section.words.begin() + static_cast<std::ptrdiff_t>(at),
                                    section.words.begin() + static_cast<std::ptrdiff_t>(at + entry_words));
                return true;
            }
        }
    }

    bool edit_fields(std::vector<std::uint64_t>& fields) {
        if (fields.empty()) return false;
        std::uint64_t& field = fields[below(fields.size())];
        switch (below(8)) {
            case 0:
                ++field;
                return true;
            case 1:
                --field;
                return true;
            case 2:
                field = between(0, 1);
                return true;
            case 3:
                field = some_field();
                return true;
            case 4:
                field = any_word() & low_bits(between(1, 64));
                return true;
            case 5:
                field = std::uint64_t{1} << 32;
                return true;
            case 6:
                field = ~std::uint64_t{0};
                return true;
            default:
                field += between(2, 64);
                return true;
        }
    }

    // Keys are 0 for the sentinel and a character's value + 1 otherwise.
    bool edit_symbol_keys(std::vector<std::uint64_t>& keys) {
        if (keys.empty()) return false;
        const std::size_t i = below(keys.size());
        const std::uint32_t width = image_.header_u32(20);
        const std::uint64_t largest = low_bits(width <= 32 ? width : 32) + 1;
        constexpr std::uint64_t past_unicode = 0x110000 + 1;
        switch (below(10)) {
            case 0:
                keys[i] = 0;
                return true;
            case 1:
                keys[i] = largest;
                return true;
            case 2:
                keys[i] = largest + 1;
                return true;
            case 3:
                keys[i] = past_unicode - 1 + below(2);
                return true;
            case 4:
                keys[i] = other_entry(keys, i, true);
                return true;
            case 5:
                keys[i] = other_entry(keys, i, false);
                return true;
            case 6:
                std::swap(keys[i], keys[below(keys.size())]);
                return true;
            case 7:
                keys[i] += below(2) == 0 ? 1 : -1;
                return true;
            case 8:
                keys[i] = between(0, largest + 1);
                return true;
            default:
                std::reverse(keys.begin(), keys.end());
                return true;
        }
    }

    bool edit_leaf_counts(std::vector<std::uint64_t>& counts) {
        if (counts.empty()) return false;
        const std::size_t i = below(counts.size());
        switch (below(4)) {
            case 0:
                ++counts[i];
                return true;
            case 1:
                --counts[i];
                return true;
            case 2:
                counts[i] = 0;
                return true;
            default:
                std::swap(counts[i], counts[below(counts.size())]);
                return true;
        }
    }

    // The starts of k documents and the text's length after them.
    bool edit_document_starts(std::vector<std::uint64_t>& starts) {
        if (starts.empty()) return false;
        const std::size_t i = below(starts.size());
        switch (below(6)) {
            case 0: {
                // Moved between its neighbours, so that the starts still ascend.
                if (i == 0 || i + 1 >= starts.size() || starts[i + 1] - starts[i - 1] < 3) return false;
                const std::uint64_t moved = between(starts[i - 1] + 1, starts[i + 1] - 2);
                starts[i] = moved >= starts[i] ? moved + 1 : moved;
                return true;
            }
            case 1:
                starts[i] += between(1, 3);
                return true;
            case 2:
                starts[i] -= between(1, 3);
                return true;
            case 3:
                starts[i] = other_entry(starts, i, true);
                return true;
            case 4:
                starts[i] = below(2) == 0 ? 0 : starts.back();
                return true;
            default:
                std::swap(starts[i], starts[below(starts.size())]);
                return true;
        }
    }

    // An IntVector's words, after its fields [size, width]: entry j at bits
    // [j·width, (j + 1)·width).
    bool edit_packed_integers(std::size_t section) {
        std::vector<std::uint64_t>& words = image_.sections[section].words;
        if (words.empty()) return false;
        const std::vector<std::uint64_t>* fields = section == 0 ? nullptr : &image_.sections[section - 1].words;
        std::uint64_t size = 0, width = 0;
        if (fields != nullptr && image_.sections[section - 1].tag == static_cast<std::uint32_t>(SectionTag::fields) &&
            fields->size() == 2) {
            size = (*fields)[0];
            width = (*fields)[1];
        }
        if (width == 0 || width > 64 || size == 0 || size > words.size() * 64 / width) {
            // No layout to go by: a word rewritten.
            words[below(words.size())] = any_word();
            return true;
        }
        const auto get = [&](std::uint64_t j) {
            std::uint64_t value = 0;
            for (std::uint64_t b = 0; b < width; ++b) {
                const std::uint64_t bit = j * width + b;
                value |= (words[bit / 64] >> bit % 64 & 1) << b;
            }
            return value;
        };
        const auto set = [&](std::uint64_t j, std::uint64_t value) {
            for (std::uint64_t b = 0; b < width; ++b) {
                const std::uint64_t bit = j * width + b;
                words[bit / 64] = (words[bit / 64] & ~(std::uint64_t{1} << bit % 64)) | (value >> b & 1) << bit % 64;
            }
        };
        const std::uint64_t j = below(size);
        const std::uint64_t value = get(j);
        switch (below(6)) {
            case 0:
                set(j, get(below(size)));
                return true;
            case 1:
                set(j, value + 1);
                return true;
            case 2:
                set(j, value - 1);
                return true;
            case 3:
                set(j, any_word());
                return true;
            case 4:
                set(j, low_bits(width));
                return true;
            default: {
                const std::uint64_t other = below(size);
                set(j, get(other));
                set(other, value);
                return true;
            }
        }
    }

    // A BitVector's 64-byte blocks, after its fields [len]: the ones before
    // the block, then seven words of bits.
    bool edit_bit_vector(std::size_t section) {
        std::vector<std::uint64_t>& words = image_.sections[section].words;
        constexpr std::uint64_t block_words = 8, block_bits = 448;
        const std::uint64_t blocks = words.size() / block_words;
        if (blocks == 0) return false;
        std::uint64_t len = blocks * block_bits;
        if (section != 0 && image_.sections[section - 1].tag == static_cast<std::uint32_t>(SectionTag::fields) &&
            image_.sections[section - 1].words.size() == 1) {
            len = std::min(len, image_.sections[section - 1].words[0]);
        }
        const auto word_of = [&](std::uint64_t bit) -> std::uint64_t& {
            return words[bit / block_bits * block_words + 1 + bit % block_bits / 64];
        };
        const auto get = [&](std::uint64_t bit) { return word_of(bit) >> bit % 64 & 1; };
        const auto flip = [&](std::uint64_t bit) { word_of(bit) ^= std::uint64_t{1} << bit % 64; };
        const auto repair_ranks = [&] {
            std::uint64_t ones = 0;
            for (std::uint64_t b = 0; b < blocks; ++b) {
                words[b * block_words] = ones;
                for (std::uint64_t w = 1; w < block_words; ++w) ones += std::popcount(words[b * block_words + w]);
            }
        };
        switch (below(5)) {
            case 0:
            case 1: {
                // A one and a zero swapped, near each other or anywhere, with
                // the rank directory kept right: the level keeps its count
                // of ones, so the tree's shape still fits it.
                if (len < 2) return false;
                const std::uint64_t i = below(len);
                const bool near = below(2) == 0;
                for (int tries = 0; tries < 16; ++tries) {
                    const std::uint64_t j =
                        near ? std::min(len - 1, i - std::min<std::uint64_t>(i, 8) + below(17)) : below(len);
                    if (get(i) != get(j)) {
                        flip(i);
                        flip(j);
                        repair_ranks();
                        return true;
                    }
                }
                return false;
            }
            case 2:
                if (len == 0) return false;
                flip(below(len));
                repair_ranks();
                return true;
            case 3:
                flip(below(blocks * block_bits));
                return true;
            default:
                words[below(blocks) * block_words] += below(2) == 0 ? 1 : -1;
                return true;
        }
    }

    ArchiveImage& image_;
    std::minstd_rand& random_;
};

// The file with one or two structural edits, resealed; nothing when it
// cannot be taken apart or would grow past `max_size`.
std::optional<std::vector<std::byte>> edit_structure(std::span<const std::byte> file, std::size_t max_size,
                                                     std::minstd_rand& random) {
    auto image = ArchiveImage::parse(file);
    if (!image) return std::nullopt;
    Editor editor(*image, random);
    bool edited = false;
    const int edits = random() % 3 == 0 ? 2 : 1;
    for (int i = 0; i < edits; ++i) edited |= editor.edit();
    if (!edited) return std::nullopt;
    return image->bytes(max_size);
}

}  // namespace
}  // namespace textrove

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    if (size > 1 && max_size > 1 && random() % 2 == 0) {
        const auto file = std::as_bytes(std::span(data + 1, size - 1));
        if (const auto edited = textrove::edit_structure(file, max_size - 1, random)) {
            std::memcpy(data + 1, edited->data(), edited->size());
            return 1 + edited->size();
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const auto* start = reinterpret_cast<const std::byte*>(bytes) + 1;
    std::vector<std::byte> file(start, start + size - 1);
    if (bytes[0] % 2 == 1) textrove::testing_files::reseal(file);
    textrove::load_and_query<textrove::FMIndex>(file);
    textrove::load_and_query<textrove::MultiFMIndex>(file);
    return 0;
}
