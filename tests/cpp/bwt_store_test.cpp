/*
 * Runs BaseFMIndex over ConceptOnlyStore, which forwards each call to a HuffmanWaveletMatrix, and
 * compares it with an index over the default store on the same random text. The wrapper index is
 * made three ways: a plain build, a build over a given suffix array, and a load from the default
 * index's archive bytes. Each must save identical bytes and report the same size and sentinel
 * count. Each must also match the default index on LF steps, range searches, locates and reading
 * the whole text.
 */
#include "index/bwt_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "index/base_fm_index.hpp"
#include "index/element_symbols.hpp"
#include "index_file_bytes.hpp"
#include "naive_model.hpp"
#include "storage/file_io.hpp"

namespace textrove {
namespace {

using naive::unwrap;

// The default store behind exactly the members BwtStore lists, so that a
// BaseFMIndex over it compiles only while the index asks for nothing more.
template <std::unsigned_integral Element>
class ConceptOnlyStore {
public:
    using Sym = Symbol<Element>;
    using Frequencies = std::span<const std::pair<Sym, std::uint64_t>>;

    // Default construction lets load fill inner_ afterwards.
    ConceptOnlyStore() = default;
    // Both constructors pass their arguments straight to HuffmanWaveletMatrix; the second one also
    // takes the caller's workspace span and a SymbolsRead callback.
    template <class SymbolAt>
    ConceptOnlyStore(std::uint64_t len, Frequencies frequencies, SymbolAt&& symbol_at)
        : inner_(len, frequencies, symbol_at) {}
    template <class SymbolAt, std::unsigned_integral Entry, std::invocable SymbolsRead>
    ConceptOnlyStore(std::uint64_t len, Frequencies frequencies, SymbolAt&& symbol_at, std::span<Entry> workspace,
                     SymbolsRead&& symbols_read)
        : inner_(len, frequencies, symbol_at, workspace, symbols_read) {}

    std::uint64_t len() const { return inner_.len(); }
    std::uint64_t leaf_count() const { return inner_.leaf_count(); }
    std::optional<std::uint64_t> leaf_of(Sym symbol) const { return inner_.leaf_of(symbol); }
    Sym leaf_symbol(std::uint64_t leaf) const { return inner_.leaf_symbol(leaf); }
    std::uint64_t leaf_occurrences(std::uint64_t leaf) const { return inner_.leaf_occurrences(leaf); }
    bool leaves_in_symbol_order() const { return inner_.leaves_in_symbol_order(); }
    std::uint64_t occurrences_before(std::uint64_t leaf) const { return inner_.occurrences_before(leaf); }
    Result<std::pair<Sym, std::uint64_t>> access_with_rank(std::uint64_t index) const {
        return inner_.access_with_rank(index);
    }
    void access_leaves_with_rank(std::span<const std::uint64_t> indexes,
                                 std::span<std::pair<std::uint64_t, std::uint64_t>> out) const {
        inner_.access_leaves_with_rank(indexes, out);
    }
    Result<std::pair<std::uint64_t, std::uint64_t>> rank_pair(Sym symbol, std::uint64_t start,
                                                              std::uint64_t end) const {
        return inner_.rank_pair(symbol, start, end);
    }
    Result<std::pair<std::uint64_t, std::uint64_t>> leaf_rank_pair(std::uint64_t leaf, std::uint64_t start,
                                                                   std::uint64_t end) const {
        return inner_.leaf_rank_pair(leaf, start, end);
    }
    void leaf_rank_pairs(std::span<const LeafRange> queries,
                         std::span<std::pair<std::uint64_t, std::uint64_t>> out) const {
        inner_.leaf_rank_pairs(queries, out);
    }
    Result<std::uint64_t> rank(Sym symbol, std::uint64_t index) const { return inner_.rank(symbol, index); }
    template <class Visit>
    decltype(auto) with_leaf_ids(Visit&& visit) const {
        return inner_.with_leaf_ids(std::forward<Visit>(visit));
    }
    std::uint64_t size_in_bytes() const { return inner_.size_in_bytes(); }
    void save(ArchiveWriter& archive) const { inner_.save(archive); }
    // Loads a HuffmanWaveletMatrix and moves it into an empty store, so the wrapper reads exactly
    // the archive layout of the inner matrix.
    static Result<ConceptOnlyStore> load(ArchiveReader& archive) {
        TRY(HuffmanWaveletMatrix<Element> inner, HuffmanWaveletMatrix<Element>::load(archive));
        ConceptOnlyStore store;
        store.inner_ = std::move(inner);
        return store;
    }

private:
    HuffmanWaveletMatrix<Element> inner_;
};

using Element = std::uint8_t;
using Sym = Symbol<Element>;
using PlainIndex = BaseFMIndex<Element>;
using ConceptOnlyIndex = BaseFMIndex<Element, ConceptOnlyStore<Element>>;

// Saves an index into a fresh archive and returns its bytes, which are used both to load the third
// index and to compare saved output.
std::vector<std::byte> saved_bytes(const auto& index) {
    ArchiveWriter archive(IndexClass::fm_index, 8);
    index.save(archive);
    return testing_files::archive_bytes(archive);
}

// Every query the index makes of its store, through both builds (with the
// suffix array kept and built over), and again after a round trip through
// an archive, answers as over the default store.
TEST(BwtStoreTest, TheIndexAsksNoMoreOfItsStoreThanTheConcept) {
    std::mt19937_64 rng(8);
    // The alphabet includes the extreme byte values 0 and 255 beside four letters.
    const std::vector<Element> alphabet = {'a', 'b', 'c', 'd', 0, 255};
    std::vector<Element> text = naive::random_text<Element>(rng, 3000, alphabet);
    const TextWithSentinel<Element> symbols{text};
    const PlainIndex plain(symbols);
    std::vector<ConceptOnlyIndex> indexes;
    indexes.emplace_back(symbols);
    // Builds over the suffix array that with_suffix_array hands to the callback; the callback's 0
    // is not used here.
    with_suffix_array(symbols, largest_symbol<Element>(symbols), [&](const auto& sa) {
        indexes.push_back(ConceptOnlyIndex::new_with_suffix_array(symbols, std::span(sa)));
        return 0;
    });
    const std::vector<std::byte> bytes = saved_bytes(plain);
    // The third index is loaded from the default index's bytes, so the wrapper must read what the
    // default store writes.
    ArchiveReader archive = unwrap(ArchiveReader::open(aligned_copy(bytes)));
    indexes.push_back(unwrap(ConceptOnlyIndex::load(archive)));

    const std::uint64_t len = plain.len();
    // len also counts the one sentinel, so the text read back has len - 1 symbols.
    std::vector<Sym> plain_text(len - 1);
    plain.read_range(0, len - 1, [&](std::uint64_t position, Sym symbol) { plain_text[position] = symbol; });
    for (const ConceptOnlyIndex& index : indexes) {
        // Saving must reproduce the default index's bytes exactly, whichever way the wrapper index
        // was made.
        EXPECT_EQ(saved_bytes(index), bytes);
        EXPECT_EQ(index.size_in_bytes(), plain.size_in_bytes());
        EXPECT_EQ(index.sentinel_count(), 1u);
        for (std::uint64_t row = 0; row < len; ++row) ASSERT_EQ(unwrap(index.lf_step(row)), unwrap(plain.lf_step(row)));
        // The patterns are the 38 three-symbol windows starting at 0 to 37, taken from the text
        // itself so that each range is non-empty. Both their rows and their located positions must
        // match.
        for (std::uint64_t start = 0; start + 3 <= 40; ++start) {
            std::vector<Sym> pattern(plain_text.begin() + start, plain_text.begin() + start + 3);
            const RowRange rows = unwrap(index.range_search(pattern));
            ASSERT_EQ(rows, unwrap(plain.range_search(pattern))) << start;
            EXPECT_EQ(index.locate_rows(rows), plain.locate_rows(rows)) << start;
        }
        // Locating the full row range [0, len) compares the position of every row at once.
        EXPECT_EQ(index.locate_rows({0, len}), plain.locate_rows({0, len}));
        std::vector<Sym> read(len - 1);
        index.read_range(0, len - 1, [&](std::uint64_t position, Sym symbol) { read[position] = symbol; });
        EXPECT_EQ(read, plain_text);
    }
}

}  // namespace
}  // namespace textrove
