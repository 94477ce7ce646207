#include "index/index_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "index_file_bytes.hpp"
#include "naive_model.hpp"

namespace textrove {
namespace {

using naive::unwrap;
using testing_files::file_bytes;
using testing_files::reseal;

template <class Element>
class IndexFileTest : public ::testing::Test {};

using ElementTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(IndexFileTest, ElementTypes);

template <class Element>
using Texts = std::vector<std::vector<Element>>;

// The largest value a text holds: a code point for 32-bit texts, as in a
// Python string.
template <class Element>
constexpr Element largest = sizeof(Element) == 4 ? static_cast<Element>(0x10FFFF) : static_cast<Element>(-1);

// Texts over a skewed alphabet that includes the width's extreme values, so
// that the Huffman tree has several depths and the keys their full range.
template <class Element>
std::vector<Element> random_text(std::mt19937_64& random, std::size_t length) {
    const std::vector<Element> alphabet{0, 1, 'a', 'b', 'c', largest<Element>, largest<Element> - 1};
    std::geometric_distribution<std::size_t> pick(0.4);
    std::vector<Element> text(length);
    for (Element& element : text) element = alphabet[std::min(pick(random), alphabet.size() - 1)];
    return text;
}

template <class Element>
Texts<Element> texts() {
    std::mt19937_64 random(7);
    return {{},
            naive::elements<Element>("a"),
            naive::elements<Element>("mississippi"),
            random_text<Element>(random, 40),
            random_text<Element>(random, 3000)};
}

template <class Element>
std::vector<Texts<Element>> document_lists() {
    std::mt19937_64 random(11);
    Texts<Element> many;
    for (int d = 0; d < 30; ++d) many.push_back(random_text<Element>(random, d % 7 == 0 ? 0 : 40));
    return {{}, {{}}, {{}, {}}, {naive::elements<Element>("ab"), {}, naive::elements<Element>("ba")}, many};
}

// Patterns to ask: every substring of length 1 to 3 starting in the first 16
// positions of each text, the empty one, and one that occurs nowhere.
template <class Element>
Texts<Element> patterns_of(const Texts<Element>& texts) {
    Texts<Element> patterns{{}, std::vector<Element>(5, largest<Element>)};
    for (const auto& text : texts) {
        for (std::size_t start = 0; start < std::min<std::size_t>(text.size(), 16); ++start) {
            for (std::size_t length = 1; length <= 3 && start + length <= text.size(); ++length) {
                patterns.emplace_back(text.begin() + start, text.begin() + start + length);
            }
        }
    }
    return patterns;
}

template <class Element>
void expect_same_answers(const FMIndex<Element>& original, const FMIndex<Element>& copy,
                         const Texts<Element>& patterns) {
    EXPECT_EQ(unwrap(copy.values()), unwrap(original.values()));
    EXPECT_EQ(unwrap(copy.substring(0, original.text_len())), unwrap(original.values()));
    for (const auto& pattern : patterns) {
        EXPECT_EQ(unwrap(copy.locate(pattern)), unwrap(original.locate(pattern)));
        EXPECT_EQ(unwrap(copy.starts_with(pattern)), unwrap(original.starts_with(pattern)));
        EXPECT_EQ(unwrap(copy.ends_with(pattern)), unwrap(original.ends_with(pattern)));
    }
}

template <class Element>
void expect_same_answers(const MultiFMIndex<Element>& original, const MultiFMIndex<Element>& copy,
                         const Texts<Element>& patterns) {
    EXPECT_EQ(unwrap(copy.values()), unwrap(original.values()));
    ASSERT_EQ(copy.doc_count(), original.doc_count());
    for (std::uint64_t d = 0; d < original.doc_count(); ++d) {
        EXPECT_EQ(unwrap(copy.document(d)), unwrap(original.document(d)));
    }
    for (const auto& pattern : patterns) {
        EXPECT_EQ(unwrap(copy.count(pattern)), unwrap(original.count(pattern)));
        EXPECT_EQ(unwrap(copy.locate(pattern)), unwrap(original.locate(pattern)));
        EXPECT_EQ(unwrap(copy.contains(pattern)), unwrap(original.contains(pattern)));
        EXPECT_EQ(unwrap(copy.starts_with(pattern)), unwrap(original.starts_with(pattern)));
        EXPECT_EQ(unwrap(copy.ends_with(pattern)), unwrap(original.ends_with(pattern)));
    }
}

template <template <class> class Index, class Element>
std::shared_ptr<const Index<Element>> load_exactly(SharedArray<std::byte> bytes) {
    auto any_width = unwrap(load_index<Index>(std::move(bytes)));
    return std::get<std::shared_ptr<const Index<Element>>>(any_width);
}

TYPED_TEST(IndexFileTest, RoundTripsAnswerAsTheOriginal) {
    for (const auto& text : texts<TypeParam>()) {
        const FMIndex<TypeParam> original{std::span<const TypeParam>(text)};
        const auto copy = load_exactly<FMIndex, TypeParam>(aligned_copy(file_bytes(original)));
        expect_same_answers(original, *copy, patterns_of<TypeParam>({text}));
    }
    for (const auto& documents : document_lists<TypeParam>()) {
        const std::vector<std::span<const TypeParam>> views(documents.begin(), documents.end());
        const MultiFMIndex<TypeParam> original{std::span(views)};
        const auto copy = load_exactly<MultiFMIndex, TypeParam>(aligned_copy(file_bytes(original)));
        expect_same_answers(original, *copy, patterns_of(documents));
    }
}

// An alphabet of 70,000 code points, whose leaves the BWT's matrix numbers in
// Symbol order, is saved as any other and loads with the same layout.
TEST(IndexFileLargeAlphabetTest, LeavesInSymbolOrderRoundTrip) {
    std::mt19937_64 random(5);
    std::vector<std::uint32_t> text(70000);
    for (std::uint32_t i = 0; i < text.size(); ++i) text[i] = 0x20000 + i;
    std::shuffle(text.begin(), text.end(), random);
    const FMIndex<std::uint32_t> original{std::span<const std::uint32_t>(text)};
    ASSERT_TRUE(original.base().bwt().leaves_in_symbol_order());
    const auto copy = load_exactly<FMIndex, std::uint32_t>(aligned_copy(file_bytes(original)));
    EXPECT_TRUE(copy->base().bwt().leaves_in_symbol_order());
    EXPECT_EQ(copy->base().size_in_bytes(), original.base().size_in_bytes());
    EXPECT_EQ(unwrap(copy->values()), text);
    expect_same_answers(original, *copy, patterns_of<std::uint32_t>({text}));

    const std::vector<std::span<const std::uint32_t>> documents{std::span(text).first(30000),
                                                                std::span(text).subspan(30000)};
    const MultiFMIndex<std::uint32_t> multi{std::span(documents)};
    ASSERT_TRUE(multi.base().bwt().leaves_in_symbol_order());
    const auto multi_copy = load_exactly<MultiFMIndex, std::uint32_t>(aligned_copy(file_bytes(multi)));
    expect_same_answers(multi, *multi_copy, patterns_of<std::uint32_t>({text}));
}

// A folder that is removed with everything in it.
struct ScratchFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("textrove-test-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path)) found.push_back(entry.path().filename());
        return found;
    }
};

TYPED_TEST(IndexFileTest, FilesRoundTripMappedAndRead) {
    const ScratchFolder folder;
    const std::string path = folder.path / "index.trv";
    const auto text = texts<TypeParam>().back();
    const FMIndex<TypeParam> original{std::span<const TypeParam>(text)};
    // Saved twice: the second replaces the first, and no temporary remains.
    ASSERT_TRUE(unwrap(save_index_file(FMIndex<TypeParam>(std::span<const TypeParam>(texts<TypeParam>()[2])), path)));
    ASSERT_TRUE(unwrap(save_index_file(original, path)));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"index.trv"});
    for (auto bytes : {unwrap(map_file(path)), unwrap(read_file(path))}) {
        EXPECT_EQ(std::vector<std::byte>(bytes.begin(), bytes.end()), file_bytes(original));
        expect_same_answers(original, *load_exactly<FMIndex, TypeParam>(std::move(bytes)),
                            patterns_of<TypeParam>({text}));
    }
}

TEST(IndexFileErrors, FileFailuresCarryTheirErrno) {
    const ScratchFolder folder;
    const FMIndex<std::uint8_t> index(std::span<const std::uint8_t>(naive::elements<std::uint8_t>("abc")));
    const auto errno_of = [](const auto& result) {
        EXPECT_FALSE(result.ok());
        return result.ok() || result.error().kind != ErrorKind::os_error ? 0 : result.error().os_errno;
    };
    EXPECT_EQ(errno_of(save_index_file(index, folder.path / "missing" / "index.trv")), ENOENT);
    EXPECT_EQ(errno_of(map_file(folder.path / "absent.trv")), ENOENT);
    EXPECT_EQ(errno_of(read_file(folder.path)), EISDIR);
    EXPECT_EQ(errno_of(map_file(folder.path)), EISDIR);
    EXPECT_TRUE(folder.names().empty());
    // Saves over what is no regular file are refused, and leave it be.
    ASSERT_EQ(::mkfifo((folder.path / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("loop", folder.path / "loop");
    EXPECT_EQ(errno_of(save_index_file(index, folder.path / "fifo")), EINVAL);
    EXPECT_EQ(errno_of(save_index_file(index, folder.path / "loop")), ELOOP);
    EXPECT_TRUE(std::filesystem::is_fifo(folder.path / "fifo"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "loop"));
    EXPECT_EQ(folder.names().size(), 2u);
}

// Reading a file checks its header before the rest, and refuses with the
// message that loading it mapped gives.
TEST(IndexFileErrors, ReadFileRefusesByTheHeaderWhatMappingRefuses) {
    const ScratchFolder folder;
    const std::string longer = folder.path / "longer.trv", zeros = folder.path / "zeros";
    ASSERT_TRUE(unwrap(save_index_file(
        FMIndex<std::uint8_t>(std::span<const std::uint8_t>(naive::elements<std::uint8_t>("abc"))), longer)));
    std::filesystem::resize_file(longer, std::filesystem::file_size(longer) + archive_alignment);
    std::ofstream{zeros}.close();
    std::filesystem::resize_file(zeros, 4096);
    for (const auto& [path, expected] :
         {std::pair{longer, damaged("index file damaged: its length differs from the length its header records")},
          std::pair{zeros, damaged("not a textrove index file")}}) {
        const auto read = read_file(path);
        ASSERT_FALSE(read.ok()) << path;
        EXPECT_EQ(read.error(), expected);
        EXPECT_EQ(load_index<FMIndex>(unwrap(map_file(path))).error(), expected);
    }
}

Error load_error(std::vector<std::byte> bytes, bool as_multi = false) {
    const SharedArray<std::byte> aligned = aligned_copy(bytes);
    if (as_multi) {
        const auto loaded = load_index<MultiFMIndex>(aligned);
        return loaded.ok() ? Error{ErrorKind::index_error, "loaded"} : loaded.error();
    }
    const auto loaded = load_index<FMIndex>(aligned);
    return loaded.ok() ? Error{ErrorKind::index_error, "loaded"} : loaded.error();
}

TEST(IndexFileErrors, OtherClassesAndNonIndexesAreRefusedByName) {
    const auto fm_file =
        file_bytes(FMIndex<std::uint8_t>(std::span<const std::uint8_t>(naive::elements<std::uint8_t>("abc"))));
    const std::vector<std::span<const std::uint16_t>> no_documents;
    const auto multi_file = file_bytes(MultiFMIndex<std::uint16_t>(std::span(no_documents)));
    EXPECT_EQ(load_error(multi_file), damaged("the file holds a MultiFMIndex, not an FMIndex"));
    EXPECT_EQ(load_error(fm_file, true), damaged("the file holds an FMIndex, not a MultiFMIndex"));
    EXPECT_EQ(load_error({}), damaged("not a textrove index file"));
    const std::string text = "Just some text that is long enough to fill a header of sixty-four bytes.";
    std::vector<std::byte> text_file(text.size());
    std::memcpy(text_file.data(), text.data(), text.size());
    EXPECT_EQ(load_error(text_file), damaged("not a textrove index file"));
}

// Every file that differs from a valid one by a truncation, a flipped bit in
// any byte or a zeroed header is refused with ValueError: the checksums and
// exact values cover every byte.
TYPED_TEST(IndexFileTest, EveryDamagedVariantIsRefused) {
    const auto text = naive::elements<TypeParam>("mississippi");
    const std::vector<std::span<const TypeParam>> documents{std::span(text), std::span(text).first(4)};
    const std::vector<std::pair<std::vector<std::byte>, bool>> files{
        {file_bytes(FMIndex<TypeParam>(std::span<const TypeParam>(text))), false},
        {file_bytes(MultiFMIndex<TypeParam>(std::span(documents))), true},
    };
    for (const auto& [valid, as_multi] : files) {
        ASSERT_EQ(load_error(valid, as_multi).message, std::string("loaded"));
        for (std::size_t length = 0; length < valid.size(); ++length) {
            const Error error = load_error({valid.begin(), valid.begin() + length}, as_multi);
            EXPECT_EQ(error.kind, ErrorKind::value_error) << "truncated to " << length;
        }
        for (std::size_t at = 0; at < valid.size(); ++at) {
            for (const std::byte flip : {std::byte{0x01}, std::byte{0x80}}) {
                auto damaged_file = valid;
                damaged_file[at] ^= flip;
                EXPECT_EQ(load_error(damaged_file, as_multi).kind, ErrorKind::value_error) << "byte " << at;
            }
        }
        auto zeroed = valid;
        std::fill(zeroed.begin(), zeroed.begin() + 64, std::byte{0});
        EXPECT_EQ(load_error(zeroed, as_multi).kind, ErrorKind::value_error);
    }
}

// A file of format version 1, whose checksums are CRC-32, loads as the same
// index; damaged, it is refused as a file of the current version is. A
// file of any other version is refused, whatever its checksums, by a
// message naming the versions read.
TYPED_TEST(IndexFileTest, VersionOneLoadsAndOtherVersionsAreRefused) {
    const auto text = naive::elements<TypeParam>("mississippi");
    const std::vector<std::span<const TypeParam>> documents{std::span(text), std::span(text).first(4)};
    const FMIndex<TypeParam> single{std::span<const TypeParam>(text)};
    const MultiFMIndex<TypeParam> multi{std::span(documents)};
    const auto single_v1 = testing_files::as_version(file_bytes(single), 1);
    const auto multi_v1 = testing_files::as_version(file_bytes(multi), 1);
    ASSERT_NE(single_v1, file_bytes(single));

    const auto loaded_single = unwrap(load_index<FMIndex>(aligned_copy(single_v1)));
    EXPECT_EQ(file_bytes(*std::get<std::shared_ptr<const FMIndex<TypeParam>>>(loaded_single)), file_bytes(single));
    const auto loaded_multi = unwrap(load_index<MultiFMIndex>(aligned_copy(multi_v1)));
    EXPECT_EQ(file_bytes(*std::get<std::shared_ptr<const MultiFMIndex<TypeParam>>>(loaded_multi)), file_bytes(multi));
    for (std::size_t at = 0; at < single_v1.size(); ++at) {
        auto damaged_file = single_v1;
        damaged_file[at] ^= std::byte{0x10};
        EXPECT_EQ(load_error(damaged_file).kind, ErrorKind::value_error) << "byte " << at;
    }

    for (const std::uint32_t version : {0u, 3u, 0x01000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(load_error(testing_files::as_version(file_bytes(single), version)),
                  damaged("the index file was saved in a format version that this textrove does not read (it reads "
                          "versions 1 and 2)"))
            << version;
    }
}

// A section large enough to be checked in parts on several threads (when
// the process may use several CPUs): a flipped bit anywhere in it is found,
// and so is, in a file resealed after the change, a wrong count in its rank
// directory, first or last block; the file as saved loads with its bits.
TEST(IndexFileLargeSectionTest, DamageInAnyPartIsFound) {
    constexpr std::uint64_t len = 24'000'000;
    const BitVector vector(
        BitVector::FromWords{}, len, [](std::uint64_t start, std::uint64_t) { return start * 0x9E3779B97F4A7C15; },
        BitVector::SelectSamples::dropped);
    ArchiveWriter writer(IndexClass::fm_index, 8);
    vector.save(writer);
    const std::vector<std::byte> valid = testing_files::archive_bytes(writer);
    // The blocks: the second section, after the fields section of one word.
    const std::uint64_t blocks_at = testing_files::read_u64(valid, 64 + 32);
    const std::uint64_t blocks_size = testing_files::read_u64(valid, 64 + 32 + 8);
    ASSERT_EQ(valid.size(), blocks_at + blocks_size);
    ASSERT_GT(blocks_size, std::uint64_t{3} << 20);

    const auto load = [](const std::vector<std::byte>& bytes) -> Result<BitVector> {
        TRY(ArchiveReader reader, ArchiveReader::open(aligned_copy(bytes)));
        return BitVector::load(reader);
    };
    const BitVector loaded = unwrap(load(valid));
    EXPECT_EQ(loaded.count_ones(), vector.count_ones());
    EXPECT_EQ(loaded.words(), vector.words());

    const std::uint64_t last_block = valid.size() - 64;
    for (const std::uint64_t at : {blocks_at, blocks_at + 9, blocks_at + blocks_size / 2 + 17, valid.size() - 1}) {
        auto flipped = valid;
        flipped[at] ^= std::byte{0x04};
        EXPECT_EQ(load(flipped).error(), damaged("index file damaged: the checksum of a section does not match"))
            << "byte " << at;
    }
    // A changed count, or a changed bit in a block's first or last word,
    // which the counts no longer follow.
    const std::uint64_t middle_block = blocks_at + blocks_size / 2 / 64 * 64;
    for (const std::uint64_t at : {blocks_at, middle_block, last_block, middle_block + 8, middle_block + 63}) {
        auto miscounted = valid;
        miscounted[at] ^= std::byte{0x01};
        reseal(miscounted);
        EXPECT_EQ(load(miscounted).error(), damaged("index file damaged: a bit vector's rank directory is wrong"))
            << "byte " << at;
    }
}

// Changes the 64-bit words at `word_offsets` of a valid file to other values
// and recomputes the checksums: the load refuses the file with ValueError,
// or the index it returns answers without touching memory outside its
// arrays (the sanitizer build checks that) and, at worst, throws
// DamagedIndex; never InvariantViolation, which would be a fault of ours.
template <template <class> class Index, class Element>
void expect_resealed_tampering_refused_or_harmless(const std::vector<std::byte>& valid,
                                                   const std::vector<std::size_t>& word_offsets) {
    std::mt19937_64 random(3);
    for (const std::size_t at : word_offsets) {
        const std::uint64_t word = testing_files::read_u64(valid, at);
        for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, word + 1, word - 1, ~word,
                                          word ^ (std::uint64_t{1} << (random() % 64)), random()}) {
            auto tampered = valid;
            std::memcpy(tampered.data() + at, &value, sizeof value);
            reseal(tampered);
            const auto loaded = load_index<Index>(aligned_copy(tampered));
            if (!loaded.ok()) {
                EXPECT_EQ(loaded.error().kind, ErrorKind::value_error) << "word " << at / 8;
                continue;
            }
            try {
                testing_files::exercise(*std::get<std::shared_ptr<const Index<Element>>>(*loaded));
            } catch (const DamagedIndex&) {
            } catch (const InvariantViolation& violation) {
                ADD_FAILURE() << "word " << at / 8 << " set to " << value << ": " << violation.what();
            }
        }
    }
}

std::vector<std::size_t> every_word(const std::vector<std::byte>& file) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at + 8 <= file.size(); at += 8) offsets.push_back(at);
    return offsets;
}

TYPED_TEST(IndexFileTest, ResealedTamperingIsRefusedOrHarmless) {
    const auto text = naive::elements<TypeParam>("abracadabra, abracadabra");
    const std::vector<std::span<const TypeParam>> documents{std::span(text).first(11), {}, std::span(text).last(11)};
    const auto single = file_bytes(FMIndex<TypeParam>(std::span<const TypeParam>(text)));
    expect_resealed_tampering_refused_or_harmless<FMIndex, TypeParam>(single, every_word(single));
    const auto multi = file_bytes(MultiFMIndex<TypeParam>(std::span(documents)));
    expect_resealed_tampering_refused_or_harmless<MultiFMIndex, TypeParam>(multi, every_word(multi));
}

// The same over a matrix with leaves in Symbol order, at its first words,
// at the tree's shape (the number of leaves at each depth, found by the
// 2^17 - 66,001 leaves of depth 16 a balanced code of 66,001 Symbols has)
// and at words drawn from the rest, most of which holds the leaves' keys.
TEST(IndexFileLargeAlphabetTest, ResealedTamperingIsRefusedOrHarmless) {
    std::vector<std::uint32_t> text(66000);
    for (std::uint32_t i = 0; i < text.size(); ++i) text[i] = 0x3000 + 2 * i;
    std::shuffle(text.begin(), text.end(), std::mt19937_64(8));
    const FMIndex<std::uint32_t> index{std::span<const std::uint32_t>(text)};
    ASSERT_TRUE(index.base().bwt().leaves_in_symbol_order());
    const auto valid = file_bytes(index);
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < 256; at += 8) offsets.push_back(at);
    std::size_t shape_at = 0;
    while (shape_at + 8 <= valid.size() && testing_files::read_u64(valid, shape_at) != (1u << 17) - 66001) {
        shape_at += 8;
    }
    ASSERT_LT(shape_at, valid.size());
    for (std::size_t at = shape_at - 64; at < shape_at + 64; at += 8) offsets.push_back(at);
    std::mt19937_64 random(9);
    for (int i = 0; i < 32; ++i) offsets.push_back(random() % (valid.size() / 8) * 8);
    expect_resealed_tampering_refused_or_harmless<FMIndex, std::uint32_t>(valid, offsets);
}

}  // namespace
}  // namespace textrove
