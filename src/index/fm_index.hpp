// FMIndex: the index over one text of 8-, 16- or 32-bit Elements.
//
// Wraps one BaseFMIndex over the text followed by a single sentinel, so for a
// text of n Elements there are n + 1 rows, SA[0] = n, and the sentinel
// appears in the BWT only at `start_row`. Because the sentinel is not an
// Element value, texts and patterns may hold every Element value, 0 included.
//
// Space: that of the base index. Time: `count`, `starts_with` and
// `ends_with` cost one backward search (two ranks per pattern Element);
// `locate` adds one LF walk per occurrence; `values` takes n LF steps.
#pragma once

#include <cstdint>
#include <span>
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

    // Starting positions of all occurrences in suffix-array row order, i.e.
    // in the lexicographic order of the suffixes starting there.
    Result<std::vector<std::uint64_t>> locate(std::span<const Element> pattern) const {
        TRY(const RowRange range, range_search(pattern));
        std::vector<std::uint64_t> positions(range.size());
        base_.walk_to_samples(range, BaseFMIndex<Element>::Stop::at_samples, [&](std::uint64_t slot, const auto& end) {
            positions[slot] = base_.sampled_position(end);
        });
        return positions;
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

    // The indexed text, rebuilt back to front by LF steps from row 0 (the
    // sentinel's suffix, whose BWT symbol is the text's last Element).
    // The text, read back from the BWT by LF walks between the samples.
    Result<std::vector<Element>> values() const {
        std::vector<Element> text(text_len_);
        base_.walk_between_samples([&](std::uint64_t sample, std::uint64_t steps, Sym symbol) {
            // The sentinel is read last, at position 0: that walk ends there.
            if (symbol.is_sentinel()) return false;
            text[base_.sampled_sa()[sample] - 1 - steps] = symbol.value();
            return true;
        });
        return text;
    }

private:
    BaseFMIndex<Element> base_;
    std::uint64_t text_len_ = 0;
};

}  // namespace textrove
