// FMIndex: the index over one text of 8-, 16- or 32-bit Elements.
//
// Wraps one BaseFMIndex over the text followed by a single sentinel, so for a
// text of n Elements there are n + 1 rows, SA[0] = n, and the sentinel
// appears in the BWT only at `start_row`. Because the sentinel is not an
// Element value, texts and patterns may hold every Element value, 0 included.
//
// Space: that of the base index. Time: `count`, `starts_with` and
// `ends_with` cost one backward search (two ranks per pattern Element);
// `locate` adds one LF walk of at most 31 steps per occurrence, or, for
// more than n/16 occurrences, one sweep of n + 1 LF steps; `values` takes n + 1 LF
// steps, `substring` of m Elements at most m + 31, and `slice` of k
// Elements spread over m positions at most min(32·k, m + 31).
// Saved (`save`, `load`) as the text's length and the base index.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "index/base_fm_index.hpp"
#include "index/element_symbols.hpp"

namespace textrove {

template <std::unsigned_integral Element>
class FMIndex {
public:
    using Sym = Symbol<Element>;

    explicit FMIndex(std::span<const Element> text) : base_(TextWithSentinel<Element>{text}), text_len_(text.size()) {}

    const BaseFMIndex<Element>& base() const { return base_; }
    std::uint64_t text_len() const { return text_len_; }

    Result<RowRange> range_search(std::span<const Element> pattern) const {
        return base_.range_search(pattern_symbols(pattern, Anchor::none));
    }

    // Number of (possibly overlapping) occurrences of `pattern`.
    Result<std::uint64_t> count(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern));
        return range.size();
    }

    Result<bool> contains(std::span<const Element> pattern) const {
        TRY(const std::uint64_t occurrences, count(pattern));
        return occurrences != 0;
    }

    Result<Matches> matches(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern));
        return Matches{range, pattern.size()};
    }

    // Starting positions of all occurrences in suffix-array row order, i.e.
    // in the lexicographic order of the suffixes starting there.
    Result<std::vector<std::uint64_t>> locate(std::span<const Element> pattern) const {
        TRY(const Matches found, matches(pattern));
        return positions(found.rows, found.pattern_length);
    }

    // count, contains and locate of each of `patterns`, their backward
    // searches run side by side (BaseFMIndex::range_search_many).
    std::vector<std::uint64_t> count_many(std::span<const std::span<const Element>> patterns) const {
        std::vector<std::uint64_t> counts;
        counts.reserve(patterns.size());
        for (const RowRange range : range_search_many(patterns)) counts.push_back(range.size());
        return counts;
    }
    std::vector<bool> contains_many(std::span<const std::span<const Element>> patterns) const {
        std::vector<bool> found;
        found.reserve(patterns.size());
        for (const RowRange range : range_search_many(patterns)) found.push_back(!range.empty());
        return found;
    }
    std::vector<std::vector<std::uint64_t>> locate_many(std::span<const std::span<const Element>> patterns) const {
        const std::vector<RowRange> ranges = range_search_many(patterns);
        std::vector<std::vector<std::uint64_t>> starts;
        starts.reserve(patterns.size());
        for (std::size_t i = 0; i < patterns.size(); ++i) starts.push_back(positions(ranges[i], patterns[i].size()));
        return starts;
    }

    // The starting positions of the occurrences at `rows` of a pattern of
    // `pattern_length` Elements, in row order. Each ends inside the text;
    // DamagedIndex where a hand-made file makes one run past its end.
    std::vector<std::uint64_t> positions(RowRange rows, std::uint64_t pattern_length) const {
        std::vector<std::uint64_t> starts = base_.locate_rows(rows);
        for (const std::uint64_t start : starts) {
            if (start + pattern_length > text_len_) {
                throw DamagedIndex("index file damaged: an occurrence runs past the end of the text");
            }
        }
        return starts;
    }

    // Whether the row of the whole text's suffix starts with `prefix`.
    Result<bool> starts_with(std::span<const Element> prefix) const {
        TRY(const RowRange range, range_search(prefix));
        return range.contains(base_.start_row());
    }

    // The only sentinel ends the text, so `suffix` followed by a sentinel
    // occurs exactly when the text ends with it.
    Result<bool> ends_with(std::span<const Element> suffix) const {
        TRY(const RowRange range, base_.range_search(pattern_symbols(suffix, Anchor::at_sentinel)));
        return !range.empty();
    }

    // The indexed text, read back from the BWT by LF walks between the samples.
    Result<std::vector<Element>> values() const {
        std::vector<Element> text(text_len_);
        read_into(text);
        return text;
    }
    // The same into `text`, of text_len() Elements: the buffer of a string
    // under construction, for example, which saves a copy.
    void read_into(std::span<Element> text) const {
        if (text.size() != text_len_) throw InvariantViolation("a buffer of another length than the text");
        base_.walk_between_samples(
            [&](std::uint64_t sample, std::uint64_t, std::uint64_t steps, Sym symbol) {
                // The one sentinel, at position n, is read by the walk from
                // position 0, alone; a sentinel anywhere else would leave a
                // position of `text` unwritten.
                if (symbol.is_sentinel() != (sample == 0)) {
                    throw DamagedIndex("index file damaged: a sentinel inside a text");
                }
                if (sample != 0) text[base_.sample_position(sample) - 1 - steps] = symbol.value();
                return true;
            },
            BaseFMIndex<Element>::ReadingThreads::several);
    }
    // The text's largest Element; 0 for the empty text.
    Element largest_element() const {
        Element largest = 0;
        const auto& bwt = base_.bwt();
        for (std::uint64_t leaf = 0; leaf < bwt.leaf_count(); ++leaf) {
            const Sym symbol = bwt.leaf_symbol(leaf);
            if (!symbol.is_sentinel()) largest = std::max(largest, symbol.value());
        }
        return largest;
    }

    // The Elements at positions [from, to) of the text: to - from LF steps,
    // plus at most 31. IndexError unless from <= to <= n.
    Result<std::vector<Element>> substring(std::uint64_t from, std::uint64_t to) const {
        if (from > to || to > text_len_) return index_out_of_bounds;
        std::vector<Element> elements(to - from);
        base_.read_range(from, to,
                         [&](std::uint64_t position, Sym symbol) { elements[position - from] = symbol.value(); });
        return elements;
    }

    // The `count` Elements at positions start, start + step, ... (step != 0;
    // a negative step reads towards the start), in that order: Python's
    // text[start::step][:count]. min(32·count, span + 31) LF steps, where the
    // span runs from the lowest position to the highest, and no memory
    // beyond the result: a large step reads each Element from the sampled
    // position above it instead of the stretch between them.
    // IndexError unless every position lies in the text.
    Result<std::vector<Element>> slice(std::uint64_t start, std::int64_t step, std::uint64_t count) const {
        if (count == 0) return std::vector<Element>{};
        const std::uint64_t stride = step < 0 ? -static_cast<std::uint64_t>(step) : static_cast<std::uint64_t>(step);
        if (step == 0 || start >= text_len_ || count - 1 > (step > 0 ? text_len_ - 1 - start : start) / stride) {
            return index_out_of_bounds;
        }
        const std::uint64_t first = step > 0 ? start : start - (count - 1) * stride;
        std::vector<Element> elements(count);
        base_.read_strided(first, stride, count, [&](std::uint64_t position, Sym symbol) {
            const std::uint64_t k = (position - first) / stride;
            elements[step > 0 ? k : count - 1 - k] = symbol.value();
        });
        return elements;
    }

    void save(ArchiveWriter& archive) const {
        archive.add_fields({text_len_});
        base_.save(archive);
    }
    // ValueError when the archive holds no index of one text.
    static Result<FMIndex> load(ArchiveReader& archive) {
        TRY(const SharedArray<std::uint64_t> fields, archive.next_fields(1));
        TRY(BaseFMIndex<Element> base, BaseFMIndex<Element>::load(archive));
        if (base.len() == 0 || base.len() - 1 != fields[0] || base.sentinel_count() != 1) {
            return damaged("index file damaged: the text does not end in its one sentinel");
        }
        return FMIndex(std::move(base), fields[0]);
    }

private:
    FMIndex(BaseFMIndex<Element> base, std::uint64_t text_len) : base_(std::move(base)), text_len_(text_len) {}

    std::vector<RowRange> range_search_many(std::span<const std::span<const Element>> patterns) const {
        return base_.range_search_many(PatternsAsSymbols<Element>{patterns, Anchor::none});
    }

    BaseFMIndex<Element> base_;
    std::uint64_t text_len_ = 0;
};

}  // namespace textrove
