// MultiFMIndex: one FM-index over a list of documents that maps every match
// back to its document and the offset inside it.
//
// The documents are concatenated with one sentinel after each (D0 $ D1 $ ...
// Dk-1 $), and one BaseFMIndex is built over that text. On top of it the
// index keeps
//   - `doc_starts`: the position where each document starts, and the text's
//     length after them (k + 1 entries); document d ends at
//     doc_starts[d + 1] - 1, where its sentinel stands;
//   - `docs_by_sentinel_rank`: the document that starts at the row of the
//     j-th sentinel of the BWT, in BWT order (k entries of ⌈log2 k⌉ bits).
//     The rows whose BWT symbol is a sentinel are exactly the rows whose
//     suffixes begin a document.
// `doc_offset` resolves a row by LF steps until it meets a document start or
// a sampled position (at most 31 steps), then finds the document of a
// sampled position by binary search in `doc_starts`.
//
// Saved (`save`, `load`) as the document starts, the base index and
// `docs_by_sentinel_rank`; a load checks that the starts ascend to the
// text's length, one sentinel per document, in one pass over each.
// Construction holds the joined documents (`JoinedDocuments`: one copy of
// the Elements, or of their ranks where those are narrower, and one bit per
// position) until the BWT has been read from them, and their suffix array
// (4 bytes per position below 2^32, else 8), whose storage then holds the
// wavelet levels' working arrays. So the build's last stage does not hold
// the copy, and its peak stays close to that of an FMIndex over one str.
// Its passes over the text poll for interruption (runtime/interruption.hpp)
// once per 4096 positions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "index/base_fm_index.hpp"
#include "index/element_symbols.hpp"
#include "runtime/interruption.hpp"
#include "succinct/int_vector.hpp"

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
    using ReadingThreads = typename BaseFMIndex<Element>::ReadingThreads;

    explicit MultiFMIndex(std::span<const Document> documents)
        : MultiFMIndex(with_joined_documents<Element>(
              [&](auto consume) {
                  for (const Document& document : documents) consume(document);
              },
              [](auto& joined) { return MultiFMIndex(std::move(joined)); })) {}
    // Builds over joined documents, which it consumes: they are freed as
    // soon as the build has read them for the last time.
    template <std::unsigned_integral Stored>
    explicit MultiFMIndex(JoinedDocuments<Element, Stored>&& joined)
        : MultiFMIndex(with_suffix_array(joined, largest_symbol<Element>(joined),
                                         [&](auto& sa) { return MultiFMIndex(joined, sa); })) {}

    const BaseFMIndex<Element>& base() const { return base_; }
    std::uint64_t doc_count() const { return doc_starts_.size() - 1; }
    std::uint64_t doc_length(std::uint64_t doc) const { return doc_starts_[doc + 1] - doc_starts_[doc] - 1; }
    // The length of the longest document, 0 when there is none.
    std::uint64_t longest_document() const {
        std::uint64_t longest = 0;
        for (std::uint64_t d = 0; d < doc_count(); ++d) longest = std::max(longest, doc_length(d));
        return longest;
    }

    // The document holding SA[row] and the offset of SA[row] inside it; a
    // sentinel position resolves to (the document it ends, its length).
    Result<DocOffset> doc_offset(std::uint64_t row) const {
        if (row >= base_.len()) return index_out_of_bounds;
        DocOffset hit;
        resolve_rows({row, row + 1}, ReadingThreads::one,
                     [&](std::uint64_t, const DocOffset& resolved) { hit = resolved; });
        return hit;
    }

    // doc_offset of every row of `rows`, in row order.
    std::vector<DocOffset> doc_offsets(RowRange rows) const {
        std::vector<DocOffset> hits(rows.size());
        resolve_rows(rows, ReadingThreads::several,
                     [&](std::uint64_t slot, const DocOffset& hit) { hits[slot] = hit; });
        return hits;
    }

    // The rows whose suffixes begin with `pattern`.
    Result<RowRange> range_search(std::span<const Element> pattern) const {
        return range_search(pattern, Anchor::none);
    }
    Result<Matches> matches(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern, Anchor::none));
        return Matches{range, pattern.size()};
    }

    // doc_offset of the occurrences at `rows` of a pattern of
    // `pattern_length` Elements, in row order. Each ends inside its
    // document; DamagedIndex where a hand-made file makes one run past its
    // end.
    std::vector<DocOffset> occurrences(RowRange rows, std::uint64_t pattern_length) const {
        std::vector<DocOffset> hits = doc_offsets(rows);
        for (const DocOffset& hit : hits) {
            if (hit.offset + pattern_length > doc_length(hit.doc)) {
                throw DamagedIndex("index file damaged: an occurrence runs past the end of its document");
            }
        }
        return hits;
    }

    // Occurrences per document, for the documents that have any; ascending
    // document order.
    Result<std::map<std::uint64_t, std::uint64_t>> count(std::span<const Element> pattern) const {
        std::map<std::uint64_t, std::uint64_t> counts;
        TRY(const RowRange range, range_search(pattern, Anchor::none));
        resolve_rows(range, ReadingThreads::one, [&](std::uint64_t, const DocOffset& hit) { ++counts[hit.doc]; });
        return counts;
    }

    Result<std::uint64_t> count_all(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern, Anchor::none));
        return range.size();
    }

    // Offsets per document, ascending document order; within a document the
    // offsets stand in suffix-array row order.
    Result<std::map<std::uint64_t, std::vector<std::uint64_t>>> locate(std::span<const Element> pattern) const {
        TRY(const Matches found, matches(pattern));
        return offsets_by_document(found.rows, found.pattern_length);
    }

    // Whether some document equals `pattern`: an occurrence that ends at a
    // sentinel and whose row's BWT symbol is a sentinel too.
    Result<bool> contains(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern, Anchor::at_sentinel));
        return holds_a_document(range);
    }

    // count_all, contains and locate of each of `patterns`, their backward
    // searches run side by side (BaseFMIndex::range_search_many).
    std::vector<std::uint64_t> count_all_many(std::span<const std::span<const Element>> patterns) const {
        std::vector<std::uint64_t> counts;
        counts.reserve(patterns.size());
        for (const RowRange range : range_search_many(patterns, Anchor::none)) counts.push_back(range.size());
        return counts;
    }
    std::vector<bool> contains_many(std::span<const std::span<const Element>> patterns) const {
        std::vector<bool> found;
        found.reserve(patterns.size());
        for (const RowRange range : range_search_many(patterns, Anchor::at_sentinel)) {
            found.push_back(holds_a_document(range));
        }
        return found;
    }
    std::vector<std::map<std::uint64_t, std::vector<std::uint64_t>>> locate_many(
        std::span<const std::span<const Element>> patterns) const {
        const std::vector<RowRange> ranges = range_search_many(patterns, Anchor::none);
        std::vector<std::map<std::uint64_t, std::vector<std::uint64_t>>> offsets;
        offsets.reserve(patterns.size());
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            offsets.push_back(offsets_by_document(ranges[i], patterns[i].size()));
        }
        return offsets;
    }

    // The documents that start with `prefix`, in row order: the document-start
    // rows (BWT sentinels) inside the prefix's range.
    Result<std::vector<std::uint64_t>> starts_with(std::span<const Element> prefix) const {
        std::vector<std::uint64_t> docs;
        TRY(const RowRange range, range_search(prefix, Anchor::none));
        if (range.empty()) return docs;
        TRY(const auto sentinels_before, base_.bwt().rank_pair(Sym::sentinel(), range.start, range.end));
        docs.reserve(sentinels_before.second - sentinels_before.first);
        for (std::uint64_t j = sentinels_before.first; j < sentinels_before.second; ++j) {
            docs.push_back(docs_by_sentinel_rank_[j]);
        }
        return docs;
    }

    // The documents that end with `suffix`, in row order of the suffix's
    // occurrence followed by the document's sentinel.
    Result<std::vector<std::uint64_t>> ends_with(std::span<const Element> suffix) const {
        std::vector<std::uint64_t> docs;
        TRY(const RowRange range, range_search(suffix, Anchor::at_sentinel));
        docs.reserve(range.size());
        for (const DocOffset& hit : occurrences(range, suffix.size())) docs.push_back(hit.doc);
        return docs;
    }

    // The documents in input order, read back from the BWT by LF walks between
    // the samples.
    Result<std::vector<std::vector<Element>>> values() const {
        std::vector<std::vector<Element>> documents(doc_count());
        for (std::size_t d = 0; d < documents.size(); ++d) documents[d].resize(doc_length(d));
        sweep(ReadingThreads::several, [&](std::uint64_t, const DocOffset& at, Sym symbol) {
            if (!symbol.is_sentinel()) documents[at.doc][at.offset - 1] = symbol.value();
        });
        return documents;
    }

    // Document `doc`, read back by LF steps from the sampled position at or
    // after its end: its length plus at most 31 steps. IndexError when there
    // is no such document.
    Result<std::vector<Element>> document(std::uint64_t doc) const {
        if (doc >= doc_count()) return index_out_of_bounds;
        std::vector<Element> elements(doc_length(doc));
        const std::uint64_t start = doc_starts_[doc];
        base_.read_range(start, start + elements.size(),
                         [&](std::uint64_t position, Sym symbol) { elements[position - start] = symbol.value(); });
        return elements;
    }

    std::uint64_t size_in_bytes() const {
        return base_.size_in_bytes() + doc_starts_.size() * sizeof(std::uint64_t) +
               docs_by_sentinel_rank_.size_in_bytes();
    }

    void save(ArchiveWriter& archive) const {
        archive.add(SectionTag::document_starts, doc_starts_.span());
        base_.save(archive);
        docs_by_sentinel_rank_.save(archive);
    }
    // ValueError when the archive holds no index of documents.
    static Result<MultiFMIndex> load(ArchiveReader& archive) {
        TRY(SharedArray<std::uint64_t> doc_starts, archive.next<std::uint64_t>(SectionTag::document_starts));
        TRY(BaseFMIndex<Element> base, BaseFMIndex<Element>::load(archive));
        TRY(IntVector docs_by_sentinel_rank, IntVector::load(archive));
        if (doc_starts.empty() || doc_starts[0] != 0 || doc_starts.back() != base.len()) {
            return damaged("index file damaged: the document starts do not span the text");
        }
        const std::uint64_t k = doc_starts.size() - 1;
        for (std::uint64_t d = 0; d < k; ++d) {
            poll_interruption_at(d);
            if (doc_starts[d + 1] <= doc_starts[d])
                return damaged("index file damaged: the document starts do not ascend");
        }
        if (base.sentinel_count() != k || docs_by_sentinel_rank.size() != k) {
            return damaged("index file damaged: the documents and their sentinels differ in number");
        }
        // Each document starts at the row of one sentinel.
        std::vector<bool> named(k);
        for (std::uint64_t j = 0; j < k; ++j) {
            poll_interruption_at(j);
            const std::uint64_t doc = docs_by_sentinel_rank[j];
            if (doc >= k || named[doc]) return damaged("index file damaged: a sentinel names no document of its own");
            named[doc] = true;
        }
        return MultiFMIndex(std::move(doc_starts), std::move(base), std::move(docs_by_sentinel_rank));
    }

private:
    MultiFMIndex(SharedArray<std::uint64_t> doc_starts, BaseFMIndex<Element> base, IntVector docs_by_sentinel_rank)
        : doc_starts_(std::move(doc_starts)),
          docs_by_sentinel_rank_(std::move(docs_by_sentinel_rank)),
          base_(std::move(base)) {}

    // The documents' starts and the document of each sentinel come from the
    // suffix array before the base index, which overwrites it and releases
    // the text once read.
    template <std::unsigned_integral Stored, std::unsigned_integral Index>
    MultiFMIndex(JoinedDocuments<Element, Stored>& text, std::vector<Index>& sa)
        : doc_starts_(std::vector<std::uint64_t>(text.starts())),
          docs_by_sentinel_rank_(docs_by_sentinel_rank(text, std::span<const Index>(sa))),
          base_(BaseFMIndex<Element>::new_over_suffix_array(text, std::span<Index>(sa), [&] { text.release(); })) {}

    // A row's BWT symbol is a sentinel where its suffix begins a document: at
    // position 0 (the BWT wraps to the final sentinel) or right after a
    // sentinel. Needs doc_starts_.
    template <std::unsigned_integral Stored, std::unsigned_integral Index>
    IntVector docs_by_sentinel_rank(const JoinedDocuments<Element, Stored>& text, std::span<const Index> sa) const {
        std::vector<std::uint64_t> docs;
        docs.reserve(doc_count());
        for (std::uint64_t r = 0; r < sa.size(); ++r) {
            poll_interruption_at(r);
            const std::uint64_t position = sa[r];
            if (position == 0 || text[position - 1].is_sentinel()) docs.push_back(doc_offset_of_position(position).doc);
        }
        return IntVector(docs);
    }

    Result<RowRange> range_search(std::span<const Element> pattern, Anchor anchor) const {
        return base_.range_search(pattern_symbols(pattern, anchor));
    }
    std::vector<RowRange> range_search_many(std::span<const std::span<const Element>> patterns, Anchor anchor) const {
        return base_.range_search_many(PatternsAsSymbols<Element>{patterns, anchor});
    }

    // Whether rows of a pattern anchored at a sentinel hold a whole
    // document: a sentinel in the BWT at one of them.
    bool holds_a_document(RowRange range) const {
        const auto sentinels_before = base_.bwt().rank_pair(Sym::sentinel(), range.start, range.end);
        if (!sentinels_before.ok()) throw InvariantViolation("a pattern's rows past the end of the BWT");
        return sentinels_before.value().first != sentinels_before.value().second;
    }

    // The offsets per document of the occurrences at `rows` of a pattern of
    // `pattern_length` Elements, as `locate` returns them.
    std::map<std::uint64_t, std::vector<std::uint64_t>> offsets_by_document(RowRange rows,
                                                                            std::uint64_t pattern_length) const {
        std::map<std::uint64_t, std::vector<std::uint64_t>> offsets;
        for (const DocOffset& hit : occurrences(rows, pattern_length)) offsets[hit.doc].push_back(hit.offset);
        return offsets;
    }

    // The document holding text position `position` (< len) and the offset
    // inside it: the last document that starts at or before it.
    DocOffset doc_offset_of_position(std::uint64_t position) const {
        const auto after = std::upper_bound(doc_starts_.begin(), doc_starts_.end() - 1, position);
        const auto doc = static_cast<std::uint64_t>(after - doc_starts_.begin()) - 1;
        return {doc, position - doc_starts_[doc]};
    }

    // Visits every row once, calling visit(row, hit, symbol) with the row's
    // document and offset and its BWT symbol, by the LF walks between the
    // samples. Each walk keeps the document and offset of the row it stands
    // on: reading an Element moves one offset back, reading a sentinel moves
    // to the end of the document before.
    template <class Visit>
    void sweep(ReadingThreads threads, Visit&& visit) const {
        std::vector<DocOffset> cursor(base_.sample_count());
        for (std::uint64_t sample = 0; sample < cursor.size(); ++sample) {
            poll_interruption_at(sample);
            cursor[sample] = doc_offset_of_position(base_.sample_position(sample));
        }
        base_.walk_between_samples(
            [&](std::uint64_t sample, std::uint64_t row, std::uint64_t, Sym symbol) {
                DocOffset& at = cursor[sample];
                // A document's sentinel stands right before its start; a file
                // that puts them elsewhere would leave offsets unvisited.
                if (symbol.is_sentinel() != (at.offset == 0)) {
                    throw DamagedIndex("index file damaged: a document's length differs from its sentinels'");
                }
                visit(row, std::as_const(at), symbol);
                if (!symbol.is_sentinel()) {
                    --at.offset;
                } else if (at.doc != 0) {
                    --at.doc;
                    at.offset = doc_length(at.doc);
                } else {
                    return false;  // the final sentinel, read from the start of document 0
                }
                return true;
            },
            threads);
    }

    // Resolves every row of `rows`: for a range that holds a large share of
    // all rows by one sweep, otherwise by LF walks that stop at a document
    // start (a row whose BWT symbol is a sentinel) or a sampled position,
    // whichever comes first; both give the same answer where they coincide.
    // Calls emit(row - rows.start, hit) for each, in no particular order.
    template <class Emit>
    void resolve_rows(RowRange rows, ReadingThreads threads, Emit&& emit) const {
        if (base_.sweep_pays(rows)) {
            sweep(threads, [&](std::uint64_t row, const DocOffset& hit, Sym) {
                if (rows.contains(row)) emit(row - rows.start, hit);
            });
            return;
        }
        using Stop = typename BaseFMIndex<Element>::Stop;
        base_.walk_to_samples(rows, Stop::at_samples_and_sentinels, [&](std::uint64_t slot, const auto& end) {
            if (end.at_sentinel) {
                const std::uint64_t doc = docs_by_sentinel_rank_[end.sentinel_rank];
                if (end.steps > doc_length(doc)) {
                    throw DamagedIndex("index file damaged: a document's length differs from its sentinels'");
                }
                emit(slot, DocOffset{doc, end.steps});
            } else {
                emit(slot, doc_offset_of_position(end.position));
            }
        });
    }

    SharedArray<std::uint64_t> doc_starts_;
    IntVector docs_by_sentinel_rank_;
    BaseFMIndex<Element> base_;
};

}  // namespace textrove
