// MultiFMIndex: one FM-index over a list of documents that maps every match
// back to its document and the offset inside it.
//
// The documents are concatenated with one sentinel after each (D0 $ D1 $ ...
// Dk-1 $), and one BaseFMIndex is built over that text. On top of it the
// index keeps
//   - `doc_lengths`: the length of each document (k entries);
//   - `doc_start_rows`: for each document, the row whose suffix begins it; these
//     are exactly the rows whose BWT symbol is a sentinel (k map entries);
//   - `doc_samples`: for each row r that is a multiple of 32, the document and
//     offset of SA[r] (two 64-bit words per 32 rows).
// `doc_offset` resolves a row by LF steps until it meets a document start or a
// sampled row; the walk never leaves the document, so it takes at most as
// many steps as the offset it returns.
//
// Construction holds the text, its suffix array (8 bytes per position) and a
// bit vector marking the separators; all three are freed when it returns.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include "index/base_fm_index.hpp"
#include "index/element_symbols.hpp"
#include "utils/bit_vector.hpp"

namespace textrove {

struct DocOffset {
    std::uint64_t doc = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const DocOffset&, const DocOffset&) = default;
};

template <std::unsigned_integral Element>
class MultiFMIndex {
public:
    using Sym = Symbol<Element>;
    using Document = std::span<const Element>;

    explicit MultiFMIndex(std::span<const Document> documents) : MultiFMIndex(documents, concatenate(documents)) {}

    const BaseFMIndex<Element>& base() const { return base_; }
    std::uint64_t doc_count() const { return doc_lengths_.size(); }
    const std::vector<std::uint64_t>& doc_lengths() const { return doc_lengths_; }

    // The document holding SA[row] and the offset of SA[row] inside it; a
    // sentinel position resolves to (the document it ends, its length).
    Result<DocOffset> doc_offset(std::uint64_t row) const {
        if (row >= base_.len()) return index_out_of_bounds;
        DocOffset hit;
        resolve_rows({row, row + 1}, [&](std::uint64_t, const DocOffset& resolved) { hit = resolved; });
        return hit;
    }

    // doc_offset of every row of `rows`, in row order.
    std::vector<DocOffset> doc_offsets(RowRange rows) const {
        std::vector<DocOffset> hits(rows.size());
        resolve_rows(rows, [&](std::uint64_t slot, const DocOffset& hit) { hits[slot] = hit; });
        return hits;
    }

    // The rows whose suffixes begin with `pattern`.
    Result<RowRange> range_search(std::span<const Element> pattern) const {
        return range_search(pattern, Anchor::none);
    }

    // Occurrences per document, for the documents that have any; ascending
    // document order.
    Result<std::map<std::uint64_t, std::uint64_t>> count(std::span<const Element> pattern) const {
        std::map<std::uint64_t, std::uint64_t> counts;
        TRY(const RowRange range, range_search(pattern, Anchor::none));
        resolve_rows(range, [&](std::uint64_t, const DocOffset& hit) { ++counts[hit.doc]; });
        return counts;
    }

    Result<std::uint64_t> count_all(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern, Anchor::none));
        return range.size();
    }

    // Offsets per document, ascending document order; within a document the
    // offsets stand in suffix-array row order.
    Result<std::map<std::uint64_t, std::vector<std::uint64_t>>> locate(std::span<const Element> pattern) const {
        std::map<std::uint64_t, std::vector<std::uint64_t>> offsets;
        TRY(const RowRange range, range_search(pattern, Anchor::none));
        for (const DocOffset& hit : doc_offsets(range)) offsets[hit.doc].push_back(hit.offset);
        return offsets;
    }

    // Whether some document equals `pattern`: an occurrence that ends at a
    // sentinel and whose row's BWT symbol is a sentinel too.
    Result<bool> contains(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern, Anchor::at_sentinel));
        TRY(const auto sentinels_before, base_.bwt().rank_pair(Sym::sentinel(), range.start, range.end));
        return sentinels_before.first != sentinels_before.second;
    }

    // The documents that start with `prefix`, in row order: the document-start
    // rows (BWT sentinels) inside the prefix's range.
    Result<std::vector<std::uint64_t>> starts_with(std::span<const Element> prefix) const {
        std::vector<std::uint64_t> docs;
        TRY(const RowRange range, range_search(prefix, Anchor::none));
        if (range.empty()) return docs;
        TRY(const auto sentinels_before, base_.bwt().rank_pair(Sym::sentinel(), range.start, range.end));
        docs.reserve(sentinels_before.second - sentinels_before.first);
        for (std::uint64_t kth = sentinels_before.first + 1; kth <= sentinels_before.second; ++kth) {
            TRY(const auto row, base_.bwt().select(Sym::sentinel(), kth));
            if (!row) throw InvariantViolation("document start row out of range");
            docs.push_back(doc_start_row(*row));
        }
        return docs;
    }

    // The documents that end with `suffix`, in row order of the suffix's
    // occurrence followed by the document's sentinel.
    Result<std::vector<std::uint64_t>> ends_with(std::span<const Element> suffix) const {
        std::vector<std::uint64_t> docs;
        TRY(const RowRange range, range_search(suffix, Anchor::at_sentinel));
        docs.reserve(range.size());
        for (const DocOffset& hit : doc_offsets(range)) docs.push_back(hit.doc);
        return docs;
    }

    // The documents in input order, read back from the BWT by LF walks between
    // the samples.
    Result<std::vector<std::vector<Element>>> values() const {
        std::vector<std::vector<Element>> documents(doc_lengths_.size());
        for (std::size_t d = 0; d < documents.size(); ++d) documents[d].resize(doc_lengths_[d]);
        // Where each walk writes next: it starts at its sample's document and
        // offset, and a sentinel read closes the document before.
        std::vector<DocOffset> cursor = doc_samples_;
        base_.walk_between_samples([&](std::uint64_t sample, std::uint64_t, Sym symbol) {
            DocOffset& at = cursor[sample];
            if (!symbol.is_sentinel()) {
                documents[at.doc][--at.offset] = symbol.value();
            } else if (at.doc != 0) {
                at.offset = doc_lengths_[--at.doc];
            } else {
                return false;  // the final sentinel, read from the start of document 0
            }
            return true;
        });
        return documents;
    }

    std::uint64_t size_in_bytes() const {
        return base_.size_in_bytes() + doc_lengths_.size() * sizeof(std::uint64_t) +
               doc_samples_.size() * sizeof(DocOffset) +
               doc_start_rows_.size() * (2 * sizeof(std::uint64_t) + 2 * sizeof(void*));
    }

private:
    MultiFMIndex(std::span<const Document> documents, const std::vector<Sym>& text)
        : MultiFMIndex(with_suffix_array(text, largest_symbol<Element>(text),
                                         [&](auto sa) { return MultiFMIndex(documents, text, sa); })) {}

    template <std::unsigned_integral Index>
    MultiFMIndex(std::span<const Document> documents, std::span<const Sym> text, std::span<const Index> sa)
        : base_(BaseFMIndex<Element>::new_with_suffix_array(text, sa)) {
        doc_lengths_.reserve(documents.size());
        for (const Document& document : documents) doc_lengths_.push_back(document.size());

        BitVector separators = separator_bits(text);
        const std::uint64_t k = documents.size();
        doc_start_rows_.reserve(k);
        for (std::uint64_t i = 1; i <= k; ++i) {
            const std::uint64_t row = *base_.bwt().select(Sym::sentinel(), i).value();
            doc_start_rows_.emplace(row, separators.rank1(sa[row]));
        }
        const std::uint64_t n = text.size();
        doc_samples_.reserve(n / SA_SAMPLING_RATE + 1);
        for (std::uint64_t r = 0; r < n; r += SA_SAMPLING_RATE) {
            const std::uint64_t position = sa[r];
            const std::uint64_t doc = separators.rank1(position);
            // Document d >= 1 begins right after the d-th sentinel.
            const std::uint64_t offset =
                doc == 0 ? position : position - *separators.select(true, doc).value() - 1;
            doc_samples_.push_back({doc, offset});
        }
    }

    static std::vector<Sym> concatenate(std::span<const Document> documents) {
        std::uint64_t n = documents.size();
        for (const Document& document : documents) n += document.size();
        std::vector<Sym> text;
        text.reserve(n);
        for (const Document& document : documents) {
            for (const Element element : document) text.push_back(Sym::element(element));
            text.push_back(Sym::sentinel());
        }
        return text;
    }

    static BitVector separator_bits(std::span<const Sym> text) {
        return BitVector(text.size(), [&](std::uint64_t p) { return text[p].is_sentinel(); });
    }

    Result<RowRange> range_search(std::span<const Element> pattern, Anchor anchor) const {
        return base_.range_search(pattern_symbols(pattern, anchor));
    }

    // Resolves every row of `rows` by LF walks that stop at a document start
    // (a row whose BWT symbol is a sentinel) or a sampled row, whichever comes
    // first; both give the same answer where they coincide. Calls
    // emit(row - rows.start, hit) for each, in no particular order.
    template <class Emit>
    void resolve_rows(RowRange rows, Emit&& emit) const {
        using Stop = typename BaseFMIndex<Element>::Stop;
        base_.walk_to_samples(rows, Stop::at_samples_and_sentinels, [&](std::uint64_t slot, const auto& end) {
            if (end.at_sentinel) {
                emit(slot, DocOffset{doc_start_row(end.row), end.steps});
            } else {
                const DocOffset sample = doc_samples_[end.row / SA_SAMPLING_RATE];
                emit(slot, DocOffset{sample.doc, sample.offset + end.steps});
            }
        });
    }

    std::uint64_t doc_start_row(std::uint64_t row) const {
        const auto it = doc_start_rows_.find(row);
        if (it == doc_start_rows_.end()) throw InvariantViolation("no entry found for key");
        return it->second;
    }

    std::vector<std::uint64_t> doc_lengths_;
    BaseFMIndex<Element> base_;
    std::vector<DocOffset> doc_samples_;
    std::unordered_map<std::uint64_t, std::uint64_t> doc_start_rows_;
};

}  // namespace textrove
