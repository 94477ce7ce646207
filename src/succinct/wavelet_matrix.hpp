// WaveletMatrix: a fixed sequence of optional unsigned integers (Symbols: the
// sentinel is the absent element) with access, rank, select and whole-sequence
// decoding.
//
// Absent positions are marked in `absent_bits`; only the m present values go
// through the L = `bit_width` levels. Level k holds bit L-1-k of every value
// in the arrangement S_k, and S_(k+1) is the stable partition of S_k by that
// bit (zeros first; `zero_counts[k]` zeros). In the final arrangement equal
// values are adjacent; `starts` maps each value to the first index of its run.
//
// Space: len + L·m bits, each with the rank/select directories of BitVector,
// plus one `starts` entry per distinct value.
// Time: `access` and `rank` take one bit-vector rank per level (O(L), L <= the
// width of Element); `select` one bit-vector select per level plus one on
// `absent_bits`; `values` decodes all levels in O(L·m + len).
// Follows Claude, Navarro and Ordóñez, "The wavelet matrix" (2015).
// The FM-index keeps its BWT in a HuffmanWaveletMatrix instead, whose walks
// take as many levels as each Symbol's code has bits, and which has no select.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "runtime/result.hpp"
#include "succinct/bit_vector.hpp"
#include "succinct/symbol.hpp"
#include "succinct/symbol_map.hpp"

namespace textrove {

template <std::unsigned_integral Element>
class WaveletMatrix {
public:
    using Sym = Symbol<Element>;

    explicit WaveletMatrix(std::span<const Sym> sequence)
        : WaveletMatrix(sequence.size(), [&](std::uint64_t i) { return sequence[i]; }) {}
    // Builds the matrix over symbol_at(0), ..., symbol_at(len - 1), each called
    // once and in that order, so that the sequence need not exist as a whole.
    template <class SymbolAt>
    WaveletMatrix(std::uint64_t len, SymbolAt&& symbol_at);

    std::uint64_t len() const { return len_; }
    std::uint64_t bit_width() const { return bit_width_; }

    // Number of positions p < index holding `element`; IndexError when index > len.
    Result<std::uint64_t> rank(Sym element, std::uint64_t index) const;
    // rank(element, start) and rank(element, end) from one walk over the
    // levels, so that the memory accesses of the two overlap. IndexError when
    // start or end > len.
    Result<std::pair<std::uint64_t, std::uint64_t>> rank_pair(Sym element, std::uint64_t start,
                                                              std::uint64_t end) const;
    // access_with_rank of every index (each < len, unchecked) into `out`,
    // walking the levels in lockstep so that the memory accesses of the
    // different indexes overlap instead of waiting on each other.
    void access_with_rank_many(std::span<const std::uint64_t> indexes,
                               std::span<std::pair<Sym, std::uint64_t>> out) const;
    // The element at `index`; IndexError when index >= len.
    Result<Sym> access(std::uint64_t index) const;
    // The element at `index` together with its rank at `index` (the number of
    // earlier positions holding the same element), from one walk over the
    // levels. IndexError when index >= len.
    Result<std::pair<Sym, std::uint64_t>> access_with_rank(std::uint64_t index) const;
    // Position of the kth occurrence of `element` (kth from 1), or no position
    // when it occurs fewer times; ValueError when kth is 0.
    Result<std::optional<std::uint64_t>> select(Sym element, std::uint64_t kth) const;
    // The whole sequence, position 0 first.
    std::vector<Sym> values() const;

    std::uint64_t size_in_bytes() const;

private:
    // The ranks of `element` at each of `indexes` (all <= len), from one walk
    // over the levels that follows the value's path from every index at once.
    template <std::size_t N>
    std::array<std::uint64_t, N> ranks_at(Sym element, std::array<std::uint64_t, N> indexes) const;

    // Bit `shift` of values[0], ..., values[width - 1] as the low bits of
    // one word, values[0]'s lowest.
    static std::uint64_t bits_of_values(const Element* values, std::uint64_t width, unsigned shift);

    // Whether `value` needs more significant bits than the levels hold.
    bool wider_than_levels(Element value) const {
        return static_cast<std::uint64_t>(std::bit_width(value)) > bit_width_;
    }

    BitVector absent_bits_;
    std::vector<BitVector> levels_;
    std::vector<std::uint64_t> zero_counts_;
    SymbolMap<Element> starts_;
    std::uint64_t len_ = 0;
    std::uint64_t bit_width_ = 0;
};

template <std::unsigned_integral Element>
template <class SymbolAt>
WaveletMatrix<Element>::WaveletMatrix(std::uint64_t len, SymbolAt&& symbol_at) : len_(len) {
    // One pass: the present values in order (S0), and the absent positions,
    // which are few (one per text or document).
    std::vector<Element> arrangement;
    arrangement.reserve(len_);
    std::vector<std::uint64_t> absent_positions;
    Element largest = 0;
    for (std::uint64_t i = 0; i < len_; ++i) {
        const Sym symbol = symbol_at(i);
        if (symbol.is_sentinel()) {
            absent_positions.push_back(i);
        } else {
            arrangement.push_back(symbol.value());
            largest = std::max(largest, symbol.value());
        }
    }
    absent_bits_ = BitVector(len_, [&, next = std::size_t{0}](std::uint64_t i) mutable {
        const bool absent = next < absent_positions.size() && absent_positions[next] == i;
        next += absent;
        return absent;
    });
    std::vector<std::uint64_t>().swap(absent_positions);

    const std::uint64_t m = arrangement.size();
    bit_width_ = std::bit_width(largest);
    std::vector<Element> next(m);
    levels_.reserve(bit_width_);
    zero_counts_.reserve(bit_width_);
    for (std::uint64_t k = 0; k < bit_width_; ++k) {
        const std::uint64_t t = bit_width_ - 1 - k;
        const auto bit_of = [&](std::uint64_t i) { return static_cast<bool>((arrangement[i] >> t) & 1); };
        const BitVector& level =
            levels_.emplace_back(BitVector::FromWords{}, m, [&](std::uint64_t start, std::uint64_t width) {
                return bits_of_values(arrangement.data() + start, width, static_cast<unsigned>(t));
            });
        const std::uint64_t zeros = m - level.count_ones();
        zero_counts_.push_back(zeros);
        std::uint64_t zero_cursor = 0;
        std::uint64_t one_cursor = zeros;
        for (std::uint64_t i = 0; i < m; ++i) next[bit_of(i) ? one_cursor++ : zero_cursor++] = arrangement[i];
        arrangement.swap(next);
    }

    std::vector<std::pair<Sym, std::uint64_t>> starts;
    for (std::uint64_t i = 0; i < m; ++i) {
        if (i == 0 || arrangement[i] != arrangement[i - 1]) starts.emplace_back(Sym::element(arrangement[i]), i);
    }
    starts_ = SymbolMap<Element>(std::move(starts));
}

template <std::unsigned_integral Element>
std::uint64_t WaveletMatrix<Element>::bits_of_values(const Element* values, std::uint64_t width, unsigned shift) {
    constexpr unsigned lane_bits = 8 * sizeof(Element);
    constexpr unsigned per_load = 64 / lane_bits;
    if constexpr (std::endian::native == std::endian::little && per_load > 1) {
        if (width == 64) {
            // per_load values per 64-bit load. After the shift and mask each
            // lane holds only its wanted bit, at the lane's bottom; one
            // multiplication adds a copy of lane j's bit at bit
            // 64 - per_load + j (the partial products never overlap, so
            // nothing carries), and the top per_load bits are the result.
            constexpr std::uint64_t lane_bottoms = ~std::uint64_t{0} / ((std::uint64_t{1} << (lane_bits % 64)) - 1);
            constexpr std::uint64_t gather = [] {
                std::uint64_t sum = 0;
                for (unsigned j = 0; j < per_load; ++j) sum |= std::uint64_t{1} << (64 - per_load + j - lane_bits * j);
                return sum;
            }();
            std::uint64_t word = 0;
            for (unsigned g = 0; g < 64; g += per_load) {
                std::uint64_t lanes;
                std::memcpy(&lanes, values + g, sizeof lanes);
                word |= (((lanes >> shift) & lane_bottoms) * gather >> (64 - per_load)) << g;
            }
            return word;
        }
    }
    std::uint64_t word = 0;
    for (std::uint64_t j = 0; j < width; ++j) word |= std::uint64_t{(values[j] >> shift) & 1u} << j;
    return word;
}

template <std::unsigned_integral Element>
Result<std::uint64_t> WaveletMatrix<Element>::rank(Sym element, std::uint64_t index) const {
    if (index > len_) return index_out_of_bounds;
    return ranks_at<1>(element, {index})[0];
}

template <std::unsigned_integral Element>
Result<std::pair<std::uint64_t, std::uint64_t>> WaveletMatrix<Element>::rank_pair(Sym element, std::uint64_t start,
                                                                                  std::uint64_t end) const {
    if (start > len_ || end > len_) return index_out_of_bounds;
    const auto ranks = ranks_at<2>(element, {start, end});
    return std::pair{ranks[0], ranks[1]};
}

template <std::unsigned_integral Element>
template <std::size_t N>
std::array<std::uint64_t, N> WaveletMatrix<Element>::ranks_at(Sym element, std::array<std::uint64_t, N> indexes) const {
    // Absent positions are usually few, so an index's position in the first
    // level is at or just below the index itself: loading that block now
    // overlaps its miss with the one on absent_bits.
    if (!levels_.empty()) {
        for (std::size_t i = 0; i < N; ++i) levels_[0].prefetch(indexes[i]);
    }
    std::array<std::uint64_t, N> absent_before;
    for (std::size_t i = 0; i < N; ++i) absent_before[i] = absent_bits_.rank1(indexes[i]);
    if (element.is_sentinel()) return absent_before;
    const Element value = element.value();
    const auto run_start = wider_than_levels(value) ? std::nullopt : starts_.find(element);
    if (!run_start) return {};

    // Positions among the present elements, followed down the levels.
    std::array<std::uint64_t, N> p;
    for (std::size_t i = 0; i < N; ++i) p[i] = indexes[i] - absent_before[i];
    for (std::uint64_t k = 0; k < bit_width_; ++k) {
        const BitVector& level = levels_[k];
        const bool bit = (value >> (bit_width_ - 1 - k)) & 1;
        for (std::size_t i = 0; i < N; ++i) {
            const std::uint64_t ones = level.rank1(p[i]);
            p[i] = bit ? zero_counts_[k] + ones : p[i] - ones;
        }
    }
    for (std::size_t i = 0; i < N; ++i) p[i] -= *run_start;
    return p;
}

template <std::unsigned_integral Element>
Result<std::pair<Symbol<Element>, std::uint64_t>> WaveletMatrix<Element>::access_with_rank(std::uint64_t index) const {
    if (index >= len_) return index_out_of_bounds;
    std::pair<Sym, std::uint64_t> result;
    access_with_rank_many({&index, 1}, {&result, 1});
    return result;
}

template <std::unsigned_integral Element>
void WaveletMatrix<Element>::access_with_rank_many(std::span<const std::uint64_t> indexes,
                                                   std::span<std::pair<Sym, std::uint64_t>> out) const {
    // Per index: its position in the current level (present ones only) and
    // the value bits read so far. Absent positions are answered at once.
    constexpr std::size_t chunk = 32;
    std::uint64_t position[chunk];
    Element value[chunk];
    std::size_t slot[chunk];
    for (std::size_t first = 0; first < indexes.size(); first += chunk) {
        const std::size_t count = std::min(chunk, indexes.size() - first);
        std::size_t present = 0;
        for (std::size_t i = first; i < first + count; ++i) {
            const std::uint64_t absent_before = absent_bits_.rank1(indexes[i]);
            if (absent_bits_.get(indexes[i])) {
                out[i] = {Sym::sentinel(), absent_before};
            } else {
                position[present] = indexes[i] - absent_before;
                value[present] = 0;
                slot[present++] = i;
            }
        }
        for (std::uint64_t k = 0; k < bit_width_; ++k) {
            const BitVector& level = levels_[k];
            for (std::size_t j = 0; j < present; ++j) {
                const std::uint64_t p = position[j];
                const bool bit = level.get(p);
                const std::uint64_t ones = level.rank1(p);
                value[j] = static_cast<Element>((value[j] << 1) | bit);
                position[j] = bit ? zero_counts_[k] + ones : p - ones;
            }
        }
        // The final position lies in the value's run of the last arrangement,
        // whose runs keep the sequence order: its offset there is the rank.
        for (std::size_t j = 0; j < present; ++j) {
            const Sym symbol = Sym::element(value[j]);
            out[slot[j]] = {symbol, position[j] - *starts_.find(symbol)};
        }
    }
}

template <std::unsigned_integral Element>
Result<Symbol<Element>> WaveletMatrix<Element>::access(std::uint64_t index) const {
    TRY(const auto symbol_and_rank, access_with_rank(index));
    return symbol_and_rank.first;
}

template <std::unsigned_integral Element>
Result<std::optional<std::uint64_t>> WaveletMatrix<Element>::select(Sym element, std::uint64_t kth) const {
    if (kth == 0) return kth_is_zero;
    if (element.is_sentinel()) return absent_bits_.select(true, kth);
    const Element value = element.value();
    if (wider_than_levels(value)) return std::optional<std::uint64_t>{};
    const auto start = starts_.find(element);
    if (!start) return std::optional<std::uint64_t>{};

    // Walk up from the occurrence's index in the final arrangement. A kth
    // beyond the count leaves the value's run; the first level where the
    // element found there differs from `value` then has no such occurrence,
    // so no count check is needed, only one that the index stays inside the
    // arrangement (which also keeps start + kth from overflowing).
    const std::uint64_t present = len_ - absent_bits_.count_ones();
    if (kth > present - *start) return std::optional<std::uint64_t>{};
    std::uint64_t p = *start + kth - 1;
    for (std::uint64_t k = bit_width_; k-- > 0;) {
        const std::uint64_t t = bit_width_ - 1 - k;
        const bool bit = (value >> t) & 1;
        TRY(const auto q, bit ? levels_[k].select(true, p - zero_counts_[k] + 1) : levels_[k].select(false, p + 1));
        if (!q) return std::optional<std::uint64_t>{};
        p = *q;
    }
    return absent_bits_.select(false, p + 1);
}

template <std::unsigned_integral Element>
std::vector<Symbol<Element>> WaveletMatrix<Element>::values() const {
    const std::uint64_t m = len_ - absent_bits_.count_ones();
    // pos[e]: where present element e of the sequence stands in the current
    // arrangement; val[e]: its bits decoded so far.
    std::vector<std::uint64_t> pos(m);
    std::vector<Element> val(m, 0);
    for (std::uint64_t e = 0; e < m; ++e) pos[e] = e;
    for (std::uint64_t k = 0; k < bit_width_; ++k) {
        const BitVector& level = levels_[k];
        for (std::uint64_t e = 0; e < m; ++e) {
            const std::uint64_t p = pos[e];
            const std::uint64_t ones = level.rank1(p);
            if (level.get(p)) {
                val[e] = static_cast<Element>(val[e] | (Element{1} << (bit_width_ - 1 - k)));
                pos[e] = zero_counts_[k] + ones;
            } else {
                pos[e] = p - ones;
            }
        }
    }
    std::vector<Sym> out;
    out.reserve(len_);
    std::uint64_t next_present = 0;
    for (std::uint64_t i = 0; i < len_; ++i) {
        out.push_back(absent_bits_.get(i) ? Sym::sentinel() : Sym::element(val[next_present++]));
    }
    return out;
}

template <std::unsigned_integral Element>
std::uint64_t WaveletMatrix<Element>::size_in_bytes() const {
    std::uint64_t bytes = absent_bits_.size_in_bytes() + starts_.size_in_bytes();
    for (const BitVector& level : levels_) bytes += level.size_in_bytes();
    return bytes + zero_counts_.size() * sizeof(std::uint64_t);
}

}  // namespace textrove
