// BaseFMIndex: the FM-index core shared by the single-text and the
// multi-document index.
//
// Built over a Symbol sequence S whose last Symbol is a sentinel, it keeps
//   - `bwt`: the Burrows-Wheeler transform of S (BWT[r] = S[SA[r] - 1],
//     cyclically) in a `Store` (index/bwt_store.hpp says what the index asks
//     of it), by default a Huffman-shaped wavelet matrix: at most
//     len·(H0 + 1) bits plus a rank directory. Every LF step and
//     backward-search step costs one cache miss per level that the Symbol's
//     code takes: on average the entropy of S (4-6 levels on prose and
//     source code, 2 on DNA, 7-8 on CJK text) where a matrix over the raw
//     code values takes their bit width (7-8, 7, 16);
//   - `first_rows` (the C table): per leaf of the BWT's matrix, the first
//     suffix-array row starting with its Symbol, packed. Kept by leaf, not by
//     Symbol: an LF step gets the leaf from the matrix's walk and a
//     backward-search step looks it up once for both the rank and the row,
//     so neither needs a second per-Symbol lookup. Not kept where the
//     matrix numbers its leaves in Symbol order (alphabets of 65,536
//     Symbols and more that gain little from Huffman's code): a leaf's
//     first row is then its run start plus a constant of its depth;
//   - the suffix-array samples, taken by text position: every position that
//     is a multiple of 32, and the last position (len - 1, in row 0).
//     `sampled_rows` marks the rows of sampled positions (len bits plus
//     BitVector's directories); `positions_of_sampled_rows` holds their
//     positions in row order and `rows_of_sampled_positions` the row of each
//     position 32·k, both packed at ⌈log2 len⌉ bits, len/32 entries each;
//   - `start_row`: the row of the whole sequence (SA[start_row] = 0).
// The full suffix array is not kept.
//
// Sampling by position bounds every LF walk: a walk moves to the previous text
// position at each step, so it meets a sampled position within 31 steps on any
// text. (Sampling by row would save the marking bits, but on a text that
// repeats a block, the rows of the later copies sit next to the rows of the
// first, and a walk from them may run the length of the block before it meets
// a sampled row.) The position-to-row samples let `read_range` and
// `read_strided` start next to any position of S instead of reading S from
// its end.
//
// Time: `lf_mapping` is one wavelet-matrix walk (one rank per code bit) and
// one `first_rows` read; `range_search` two ranks per pattern Symbol; `locate_row`
// at most 31 `lf_mapping` steps and one rank on `sampled_rows`; `read_range`
// of m Symbols m + 31 steps at most; `read_strided` of k positions spread
// over a span of m at most min(32·k, m + 31); `walk_between_samples` (the read-back
// and the sweeps over all rows) decodes the BWT into plain arrays first, then
// takes one step of two array reads per row. Ferragina and Manzini,
// "Opportunistic data structures with applications" (2000).
// Saved (`save`, `load`) as its length and start row, the BWT's matrix and
// the three sample structures; the C table is rebuilt from the matrix's leaf
// sizes. A load checks the sample counts and widths, the sentinel at
// `start_row`, and row 0 as the row of position len - 1. That the LF-mapping
// of a loaded matrix is one cycle through the samples would take a walk over
// every row to check; the queries check what they rely on as they go
// instead, and throw DamagedIndex where a file breaks it: a sampled row at
// or past len where a walk starts, a walk that passes 32 positions without
// meeting a sample, a position past the end of S or of the final sentinel's
// row, a sentinel read among the positions of `read_strided`. So do the
// samples' bounds, a compare per walk: checked at load, over every sample,
// they took half of a mapped load's time.
// Construction and queries poll for interruption (runtime/interruption.hpp):
// the passes over the text once per 4096 positions, a batch of LF walks once
// per step, a backward search once per 4096 pattern Symbols.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/bwt_store.hpp"
#include "runtime/interruption.hpp"
#include "runtime/parallel.hpp"
#include "runtime/result.hpp"
#include "storage/archive.hpp"
#include "succinct/bit_vector.hpp"
#include "succinct/huffman_wavelet_matrix.hpp"
#include "succinct/int_vector.hpp"
#include "succinct/symbol.hpp"
#include "suffix_sort/suffix_array.hpp"

namespace textrove {

inline constexpr std::uint64_t SA_SAMPLING_RATE = 32;

// A half-open range [start, end) of suffix-array rows; empty when start == end.
struct RowRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    std::uint64_t size() const { return end - start; }
    bool empty() const { return start == end; }
    bool contains(std::uint64_t row) const { return start <= row && row < end; }
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// The rows whose suffixes begin with a pattern, and the pattern's length:
// what it takes to resolve them into occurrences, which must end inside the
// text.
struct Matches {
    RowRange rows;
    std::uint64_t pattern_length = 0;
};

template <std::unsigned_integral Element, BwtStore<Element> Store = HuffmanWaveletMatrix<Element>>
class BaseFMIndex {
public:
    using Sym = Symbol<Element>;

    // Builds the index over S (its last Symbol a sentinel), sorting its
    // suffixes itself.
    template <SymbolSequence<Element> Sequence>
    explicit BaseFMIndex(const Sequence& symbols)
        : BaseFMIndex(with_suffix_array(symbols, largest_symbol<Element>(symbols),
                                        [&](auto& sa) { return new_over_suffix_array(symbols, std::span(sa)); })) {}

    // Builds the index over S from its suffix array (32- or 64-bit entries),
    // which the caller keeps.
    template <SymbolSequence<Element> Sequence, std::unsigned_integral Index>
    static BaseFMIndex new_with_suffix_array(const Sequence& symbols, std::span<const Index> sa) {
        return BaseFMIndex(symbols, sa);
    }

    // The same, building the wavelet levels of the BWT in the suffix array's
    // storage once its entries have been read (its contents are lost), so
    // that the array and the levels' working arrays are never held together.
    // Calls symbols_read() once the build has read S for the last time,
    // before the levels, its last stage: a caller that holds S for the build
    // alone may free it there.
    template <SymbolSequence<Element> Sequence, std::unsigned_integral Index,
              std::invocable SymbolsRead = NothingToRelease>
    static BaseFMIndex new_over_suffix_array(const Sequence& symbols, std::span<Index> sa,
                                             SymbolsRead&& symbols_read = {}) {
        return BaseFMIndex(symbols, sa, std::forward<SymbolsRead>(symbols_read));
    }

    std::uint64_t len() const { return len_; }
    std::uint64_t start_row() const { return start_row_; }
    const Store& bwt() const { return bwt_; }
    // The first suffix-array row starting with `symbol`, none when it does not occur.
    std::optional<std::uint64_t> c_table(Sym symbol) const {
        const auto leaf = bwt_.leaf_of(symbol);
        if (!leaf) return std::nullopt;
        return first_row_of_leaf(*leaf);
    }

    // Whether the text position of `row` is sampled (row < len).
    bool is_sampled_row(std::uint64_t row) const { return sampled_rows_.get(row); }

    // BWT[row] and the row of the suffix one position earlier in S.
    Result<std::pair<Sym, std::uint64_t>> lf_step(std::uint64_t row) const {
        if (row >= len_) return index_out_of_bounds;
        std::pair<std::uint64_t, std::uint64_t> leaf_and_rank;
        bwt_.access_leaves_with_rank({&row, 1}, {&leaf_and_rank, 1});
        const auto [leaf, rank] = leaf_and_rank;
        return std::pair{bwt_.leaf_symbol(leaf), lf_row(row, leaf, rank)};
    }

    // The row whose suffix starts one position earlier: SA[result] = SA[row] - 1,
    // or len - 1 when SA[row] = 0.
    Result<std::uint64_t> lf_mapping(std::uint64_t row) const {
        TRY(const auto step, lf_step(row));
        return step.second;
    }

    // Backward search: the rows whose suffixes begin with `pattern`.
    Result<RowRange> range_search(std::span<const Sym> pattern) const {
        RowRange range{0, len_};
        if (len_ == 0) return RowRange{0, 0};
        for (auto it = pattern.rbegin(); it != pattern.rend(); ++it) {
            poll_interruption_at(static_cast<std::uint64_t>(pattern.rend() - it));
            const auto leaf = bwt_.leaf_of(*it);
            if (!leaf) return RowRange{0, 0};
            TRY(const auto ranks, bwt_.leaf_rank_pair(*leaf, range.start, range.end));
            const std::uint64_t first_row = first_row_of_leaf(*leaf);
            range = {first_row + ranks.first, first_row + ranks.second};
            if (range.empty()) return range;
        }
        return range;
    }

    // range_search of every pattern: patterns.size() of them, patterns[i]
    // a sequence of Syms (size() and operator[]), read on the fly. The
    // searches run side by side in lanes: each round takes the next Symbol
    // of every lane's pattern, and the store walks their rank pairs down its
    // levels together (`leaf_rank_pairs`), so that one pattern's cache misses
    // wait alongside the others'; a lane whose pattern is done takes the
    // next pattern. A large batch is split between the CPUs. On one CPU,
    // over 400 M characters of DNA, a batch of 100,000 patterns took 0.60
    // times as long as a `count` call from Python for each at m = 16 and
    // 0.44 at m = 32; at m = 8, whose first steps stay in cache, 1.09
    // times; over 20 MB of source code, whose index fits the cache, 0.9 to
    // 1.1 times.
    template <class Patterns>
    std::vector<RowRange> range_search_many(const Patterns& patterns) const {
        std::vector<RowRange> ranges(patterns.size(), RowRange{0, 0});
        if (len_ == 0) return ranges;
        std::uint64_t steps = 0;
        for (std::size_t i = 0; i < patterns.size(); ++i) steps += patterns[i].size();
        const std::size_t parts = std::clamp<std::uint64_t>(steps / backward_steps_per_part, 1,
                                                            std::min<std::size_t>(hardware_threads(), patterns.size()));
        run_parts(parts, [&](std::size_t part) {
            search_in_lanes(patterns, part_start(part, parts, patterns.size()),
                            part_start(part + 1, parts, patterns.size()), ranges);
        });
        return ranges;
    }

    // SA[row]: walks LF to the nearest sampled position and adds the steps taken.
    Result<std::uint64_t> locate_row(std::uint64_t row) const {
        if (row >= len_) return index_out_of_bounds;
        std::uint64_t position = 0;
        walk_to_samples({row, row + 1}, Stop::at_samples,
                        [&](std::uint64_t, const WalkEnd& end) { position = end.position; });
        return position;
    }

    // Whether resolving `rows` by one sweep over the whole sequence
    // (walk_between_samples: one LF step per position) is cheaper than a walk
    // per row (up to 31 steps each, 16 on average).
    bool sweep_pays(RowRange rows) const { return rows.size() >= len_ / 16; }

    // SA[row] of every row of `rows`, in row order: by a walk per row, or by
    // one sweep for a range that holds a large share of all rows.
    std::vector<std::uint64_t> locate_rows(RowRange rows) const {
        std::vector<std::uint64_t> positions(rows.size());
        if (!sweep_pays(rows)) {
            walk_to_samples(rows, Stop::at_samples,
                            [&](std::uint64_t slot, const WalkEnd& end) { positions[slot] = end.position; });
            return positions;
        }
        walk_between_samples(
            [&](std::uint64_t sample, std::uint64_t row, std::uint64_t steps, Sym) {
                if (rows.contains(row)) positions[row - rows.start] = sample_position(sample) - steps;
                return true;
            },
            ReadingThreads::several);
        return positions;
    }

    // Where an LF walk stopped: at `row`, after `steps` steps. `at_sentinel`
    // when it stopped because BWT[row] is a sentinel; `sentinel_rank` is then
    // the number of sentinels in BWT[0, row). Otherwise it stopped at a
    // sampled row, and `position` is SA of the row the walk started from.
    struct WalkEnd {
        std::uint64_t row;
        std::uint64_t steps;
        bool at_sentinel;
        std::uint64_t sentinel_rank;
        std::uint64_t position;
    };
    enum class Stop {
        at_samples,                // at the first row of a sampled position
        at_samples_and_sentinels,  // also before stepping over a sentinel
    };

    // Walks LF from every row of `rows` (all < len) until it stops, and calls
    // finish(row - rows.start, end) for each. No walk takes more than 31
    // steps, and every position found lies in S, len - 1 at row 0 only
    // (DamagedIndex otherwise).
    template <class Finish>
    void walk_to_samples(RowRange rows, Stop stop, Finish&& finish) const {
        walk_lf(
            rows.size(), [&](std::uint64_t slot) { return rows.start + slot; },
            [&](std::uint64_t slot, std::uint64_t row, std::uint64_t steps) {
                if (!sampled_rows_.get(row)) {
                    if (steps == SA_SAMPLING_RATE) throw DamagedIndex("index file damaged: an LF walk meets no sample");
                    return true;
                }
                const std::uint64_t position = positions_of_sampled_rows_[sampled_rows_.rank1(row)] + steps;
                if (position >= len_ || (position == len_ - 1) != (rows.start + slot == 0)) {
                    throw DamagedIndex("index file damaged: a row's position lies outside the text");
                }
                finish(slot, WalkEnd{row, steps, false, 0, position});
                return false;
            },
            [&](std::uint64_t slot, std::uint64_t row, std::uint64_t steps, Sym symbol, std::uint64_t rank) {
                if (stop == Stop::at_samples || !symbol.is_sentinel()) return true;
                finish(slot, WalkEnd{row, steps, true, rank, 0});
                return false;
            });
    }

    // Walks LF from `count` rows, walk `slot` starting at row_at(slot), until
    // each stops. A walk standing on `row` after `steps` steps goes on while
    // at_row(slot, row, steps) is true; it then reads `symbol` = BWT[row] and
    // its `rank` there, and steps over it to LF(row) if
    // reading(slot, row, steps, symbol, rank) is true.
    // The walks advance side by side, many at a time, so that their memory
    // accesses overlap: a single walk waits on one cache miss per
    // wavelet-matrix level and step.
    template <class RowAt, class AtRow, class Reading>
    void walk_lf(std::uint64_t count, RowAt&& row_at, AtRow&& at_row, Reading&& reading) const {
        constexpr std::size_t lanes = 32;
        std::uint64_t walk_slot[lanes];
        std::uint64_t walk_row[lanes];
        std::uint64_t walk_steps[lanes];
        std::pair<std::uint64_t, std::uint64_t> bwt_at[lanes];
        std::size_t active = 0;
        std::uint64_t next_slot = 0;
        while (true) {
            poll_interruption();
            for (; active < lanes && next_slot < count; ++next_slot) {
                const std::uint64_t row = row_at(next_slot);
                if (!at_row(next_slot, row, std::uint64_t{0})) continue;
                walk_slot[active] = next_slot;
                walk_row[active] = row;
                walk_steps[active++] = 0;
            }
            if (active == 0) return;
            bwt_.access_leaves_with_rank({walk_row, active}, {bwt_at, active});
            for (std::size_t lane = active; lane-- > 0;) {
                const auto [leaf, rank] = bwt_at[lane];
                bool going_on =
                    reading(walk_slot[lane], walk_row[lane], walk_steps[lane], bwt_.leaf_symbol(leaf), rank);
                if (going_on) {
                    walk_row[lane] = lf_row(walk_row[lane], leaf, rank);
                    going_on = at_row(walk_slot[lane], walk_row[lane], ++walk_steps[lane]);
                }
                if (!going_on) {
                    --active;
                    walk_slot[lane] = walk_slot[active];
                    walk_row[lane] = walk_row[active];
                    walk_steps[lane] = walk_steps[active];
                }
            }
        }
    }

    // The number of walks that walk_between_samples makes.
    std::uint64_t sample_count() const { return sampled_rows_.count_ones(); }

    // The text position where walk `sample` of walk_between_samples starts:
    // the multiples of 32 in ascending order, then len - 1 when it is not one.
    std::uint64_t sample_position(std::uint64_t sample) const {
        return sample < rows_of_sampled_positions_.size() ? sample * SA_SAMPLING_RATE : len_ - 1;
    }

    // Walks LF back from every sampled position to the next one below,
    // calling reading(sample, row, steps, symbol) for each row it stands on
    // and the BWT symbol there: the walk from position p = sample_position(sample)
    // stands on the rows of p, p - 1, ... (the row of p - steps) and reads the
    // symbols at p - 1, p - 2, ... down to the next sampled position below p,
    // where that sample's walk takes over; the walk from position 0 reads
    // S[len - 1]. Together the walks visit every row and read every symbol
    // once. A walk also stops where `reading` returns false.
    // The walks visit every row, so instead of walking the wavelet matrix
    // (one cache miss per code bit and step) they first decode the whole BWT
    // into an array of leaf numbers, level by level and sequentially, and
    // compute every row's LF in one pass over it; each step then reads two
    // array entries. Temporary space: len·(4 + 1) bytes for most texts (LF
    // entries of 4 bytes below 2^32 rows, else 8; leaf numbers of 1, 2 or 4).
    // With ReadingThreads::several, the walks are split between threads
    // and `reading` may be called from several at once, for different walks.
    enum class ReadingThreads { one, several };
    template <class Reading>
    void walk_between_samples(Reading&& reading, ReadingThreads threads = ReadingThreads::one) const {
        if (len_ == 0) return;
        bwt_.with_leaf_ids([&](const auto& leaves) {
            if (len_ <= std::numeric_limits<std::uint32_t>::max()) {
                walk_between_samples_over<std::uint32_t>(leaves, reading, threads);
            } else {
                walk_between_samples_over<std::uint64_t>(leaves, reading, threads);
            }
        });
    }

    // Calls write(p, S[p]) for every position p of [from, to), in no
    // particular order: one LF step per position, plus at most 31 from the
    // sampled position at or above `to`. Requires from <= to < len: the last
    // Symbol, the final sentinel, is never asked for.
    template <class Write>
    void read_range(std::uint64_t from, std::uint64_t to, Write&& write) const {
        if (from > to || to >= len_) throw InvariantViolation("range outside the indexed sequence");
        read_strided(from, 1, to - from, write);
    }

    // Calls write(p, S[p]) for the `count` positions p = first + k·stride
    // (stride >= 1), in no particular order; S[p] is never a sentinel
    // (DamagedIndex where a file puts one there). Position p is read by the walk
    // from the sampled position above it (the next multiple of 32, or
    // len - 1), which reads down to the lowest position asked for in its
    // stretch of 32 and stops there, so the cost is
    // min(32·count, last - first + 32) LF steps: a stride of 32 or more
    // walks at most 32 steps per position, never the span between the
    // positions; a small one reads the span once. The walks advance side by
    // side. Requires first + (count - 1)·stride < len - 1: the final
    // sentinel is never asked for.
    template <class Write>
    void read_strided(std::uint64_t first, std::uint64_t stride, std::uint64_t count, Write&& write) const {
        if (count == 0) return;
        if (stride == 0 || len_ < 2 || first > len_ - 2 || count - 1 > (len_ - 2 - first) / stride) {
            throw InvariantViolation("positions outside the indexed sequence");
        }
        const std::uint64_t last = first + (count - 1) * stride;
        // One walk per stretch [32j, 32j + 32) that holds a position: with a
        // stride of 32 or more, one per position; else the stretches from
        // first's to last's, each of which holds one.
        const bool walk_per_position = stride >= SA_SAMPLING_RATE;
        const std::uint64_t walks = walk_per_position ? count : last / SA_SAMPLING_RATE - first / SA_SAMPLING_RATE + 1;
        // The lowest position walk `slot` reads; its sample is the one above.
        const auto lowest = [&](std::uint64_t slot) {
            if (walk_per_position) return first + slot * stride;
            const std::uint64_t from = std::max(first, (first / SA_SAMPLING_RATE + slot) * SA_SAMPLING_RATE);
            return first + (from - first + stride - 1) / stride * stride;
        };
        const auto sample_of = [&](std::uint64_t slot) { return lowest(slot) / SA_SAMPLING_RATE + 1; };
        walk_lf(
            walks, [&](std::uint64_t slot) { return row_of_sample(sample_of(slot)); },
            [&](std::uint64_t slot, std::uint64_t, std::uint64_t steps) {
                return sample_position(sample_of(slot)) - steps > lowest(slot);
            },
            [&](std::uint64_t slot, std::uint64_t, std::uint64_t steps, Sym symbol, std::uint64_t) {
                const std::uint64_t position = sample_position(sample_of(slot)) - 1 - steps;
                if (position <= last && (position - first) % stride == 0) {
                    if (symbol.is_sentinel()) throw DamagedIndex("index file damaged: a sentinel inside a text");
                    write(position, symbol);
                }
                return true;
            });
    }

    std::uint64_t size_in_bytes() const {
        return bwt_.size_in_bytes() + first_rows_.size_in_bytes() + sampled_rows_.size_in_bytes() +
               positions_of_sampled_rows_.size_in_bytes() + rows_of_sampled_positions_.size_in_bytes();
    }

    // The number of sentinels in S.
    std::uint64_t sentinel_count() const { return *bwt_.rank(Sym::sentinel(), len_); }

    void save(ArchiveWriter& archive) const {
        archive.add_fields({len_, start_row_});
        bwt_.save(archive);
        sampled_rows_.save(archive);
        positions_of_sampled_rows_.save(archive);
        rows_of_sampled_positions_.save(archive);
    }
    static Result<BaseFMIndex> load(ArchiveReader& archive);

private:
    BaseFMIndex() = default;
    // Builds from the suffix array; SaEntry is const where the caller keeps
    // the array, else the build may overwrite it once read.
    template <SymbolSequence<Element> Sequence, class SaEntry, std::invocable SymbolsRead = NothingToRelease>
    BaseFMIndex(const Sequence& symbols, std::span<SaEntry> sa, SymbolsRead&& symbols_read = {});

    // walk_between_samples over the BWT decoded into `leaves`, with LF entries
    // of type Row.
    template <class Row, class Leaves, class Reading>
    void walk_between_samples_over(const Leaves& leaves, Reading& reading, ReadingThreads threads) const {
        std::vector<Row> lf(len_);
        // The per-leaf values, unpacked for the pass and the walks below.
        std::vector<Sym> symbol_of_leaf(bwt_.leaf_count());
        {
            // LF(r) = the first row of BWT[r]'s Symbol + its rank at r, the
            // ranks counted in row order; sentinel_lf_row places the
            // sentinels. Each part of the rows starts from the ranks at its
            // first row, which a pass over the parts before it counts.
            const std::uint64_t leaf_count = bwt_.leaf_count();
            std::vector<std::uint64_t> first_row(leaf_count);
            for (std::uint64_t leaf = 0; leaf < leaf_count; ++leaf) {
                first_row[leaf] = first_row_of_leaf(leaf);
                symbol_of_leaf[leaf] = bwt_.leaf_symbol(leaf);
            }
            const std::size_t parts = parts_for(len_);
            const auto part_rows = [&](std::size_t part) {
                return RowRange{part_start(part, parts, len_), part_start(part + 1, parts, len_)};
            };
            std::vector<std::vector<std::uint64_t>> next_rank(parts, std::vector<std::uint64_t>(bwt_.leaf_count(), 0));
            run_parts(parts - 1, [&](std::size_t part) {
                const RowRange rows = part_rows(part);
                for (std::uint64_t r = rows.start; r < rows.end; ++r) {
                    poll_interruption_at(r);
                    ++next_rank[part + 1][leaves[r]];
                }
            });
            for (std::size_t part = 1; part + 1 < parts; ++part) {
                for (std::uint64_t leaf = 0; leaf < leaf_count; ++leaf) {
                    next_rank[part + 1][leaf] += next_rank[part][leaf];
                }
            }
            run_parts(parts, [&](std::size_t part) {
                std::vector<std::uint64_t>& rank_of_leaf = next_rank[part];
                const RowRange rows = part_rows(part);
                for (std::uint64_t r = rows.start; r < rows.end; ++r) {
                    poll_interruption_at(r);
                    const auto leaf = leaves[r];
                    const std::uint64_t rank = rank_of_leaf[leaf]++;
                    lf[r] =
                        static_cast<Row>(leaf == sentinel_leaf_ ? sentinel_lf_row(r, rank) : first_row[leaf] + rank);
                }
            });
        }
        // Walk `sample` stands on the rows of its position and of every
        // position down to the next sampled one, exclusive (on one row, the
        // walk from position 0). Many walks advance side by side, so that the
        // cache misses of their random reads overlap; each part of the
        // samples has its own walks.
        const std::uint64_t samples = sample_count();
        const std::size_t parts = threads == ReadingThreads::several ? parts_for(len_) : 1;
        run_parts(parts, [&](std::size_t part) {
            constexpr std::size_t lanes = 64;
            struct Walk {
                std::uint64_t sample, row, steps, length;
            };
            Walk walks[lanes];
            std::size_t active = 0;
            std::uint64_t next_sample = part_start(part, parts, samples);
            const std::uint64_t end_sample = part_start(part + 1, parts, samples);
            while (true) {
                poll_interruption();
                for (; active < lanes && next_sample < end_sample; ++next_sample) {
                    const std::uint64_t length =
                        next_sample == 0 ? 1 : sample_position(next_sample) - sample_position(next_sample - 1);
                    walks[active++] = {next_sample, row_of_sample(next_sample), 0, length};
                }
                if (active == 0) return;
                for (std::size_t lane = active; lane-- > 0;) {
                    Walk& walk = walks[lane];
                    const Sym symbol = symbol_of_leaf[leaves[walk.row]];
                    if (reading(walk.sample, walk.row, walk.steps, symbol) && ++walk.steps < walk.length) {
                        walk.row = lf[walk.row];
                        __builtin_prefetch(&lf[walk.row]);
                        __builtin_prefetch(&leaves[walk.row]);
                        continue;
                    }
                    walk = walks[--active];
                }
            }
        });
    }

    // The row where walk `sample` of walk_between_samples starts.
    std::uint64_t row_of_sample(std::uint64_t sample) const {
        const std::uint64_t row = sample < rows_of_sampled_positions_.size() ? rows_of_sampled_positions_[sample] : 0;
        if (row >= len_) throw DamagedIndex("index file damaged: a sample lies outside the text");
        return row;
    }

    // A batch of backward searches takes a thread per this many steps, up
    // to one per CPU: a step costs a few hundred nanoseconds, a thread tens
    // of microseconds to start.
    static constexpr std::uint64_t backward_steps_per_part = 4096;

    // range_search_many of patterns [first, last), into their ranges.
    template <class Patterns>
    void search_in_lanes(const Patterns& patterns, std::size_t first, std::size_t last,
                         std::vector<RowRange>& ranges) const {
        constexpr std::size_t lanes = 32;
        struct Lane {
            std::size_t pattern;
            std::uint64_t remaining;  // Symbols still to search, the last first
            RowRange range;
        };
        Lane lane[lanes];
        LeafRange queries[lanes];
        std::pair<std::uint64_t, std::uint64_t> rank_pairs[lanes];
        std::size_t active = 0;
        std::size_t next = first;
        while (true) {
            poll_interruption();
            for (; active < lanes && next < last; ++next) {
                const std::uint64_t length = patterns[next].size();
                if (length == 0) {
                    ranges[next] = {0, len_};
                } else {
                    lane[active++] = {next, length, {0, len_}};
                }
            }
            if (active == 0) return;
            // A lane whose next Symbol does not occur is done; the others
            // ask for their rank pairs.
            for (std::size_t j = active; j-- > 0;) {
                Lane& walk = lane[j];
                const auto leaf = bwt_.leaf_of(patterns[walk.pattern][walk.remaining - 1]);
                if (!leaf) {
                    ranges[walk.pattern] = {0, 0};
                    walk = lane[--active];
                    queries[j] = queries[active];
                    continue;
                }
                queries[j] = {*leaf, walk.range.start, walk.range.end};
            }
            bwt_.leaf_rank_pairs({queries, active}, {rank_pairs, active});
            for (std::size_t j = active; j-- > 0;) {
                Lane& walk = lane[j];
                const std::uint64_t first_row = first_row_of_leaf(queries[j].leaf);
                walk.range = {first_row + rank_pairs[j].first, first_row + rank_pairs[j].second};
                if (--walk.remaining == 0 || walk.range.empty()) {
                    ranges[walk.pattern] = walk.range;
                    walk = lane[--active];
                }
            }
        }
    }

    // The first row of the Symbol at `leaf`.
    std::uint64_t first_row_of_leaf(std::uint64_t leaf) const {
        return bwt_.leaves_in_symbol_order() ? bwt_.occurrences_before(leaf) : first_rows_[leaf];
    }
    // The LF-mapping of `row`, given the leaf of BWT[row] and its rank there.
    std::uint64_t lf_row(std::uint64_t row, std::uint64_t leaf, std::uint64_t rank) const {
        return leaf == sentinel_leaf_ ? sentinel_lf_row(row, rank) : first_row_of_leaf(leaf) + rank;
    }
    // The LF-mapping of a row whose BWT Symbol is the sentinel of the given
    // rank. The final sentinel's suffix is the smallest: row 0. Every other
    // sentinel's row counts from 1 in BWT order, skipping start_row.
    std::uint64_t sentinel_lf_row(std::uint64_t row, std::uint64_t rank) const {
        if (row == start_row_) return 0;
        return row < start_row_ ? rank + 1 : rank;
    }

    // Every Symbol of S with its number of occurrences, in Symbol order.
    using Frequencies = std::vector<std::pair<Sym, std::uint64_t>>;

    // The BWT goes into the wavelet matrix row by row, never whole. Rows read
    // the text at random, so where the text is one array the symbol a later
    // row needs is loaded ahead (next to the position the suffix array
    // holds, so no bound check is needed).
    // Row r reads the suffix array at r and r + 64 only, never below r, as
    // the matrix's workspace requires.
    template <SymbolSequence<Element> Sequence, class SaEntry, class SymbolsRead>
    static Store build_bwt(const Sequence& symbols, std::span<SaEntry> sa, const Frequencies& frequencies,
                           SymbolsRead& symbols_read) {
        constexpr std::uint64_t rows_ahead = 64;
        const auto symbol_at = [&](std::uint64_t r) {
            if constexpr (requires { symbols.data(); }) {
                if (r + rows_ahead < sa.size()) __builtin_prefetch(symbols.data() + sa[r + rows_ahead]);
            }
            return symbols[sa[r] == 0 ? sa.size() - 1 : sa[r] - 1];
        };
        if constexpr (std::is_const_v<SaEntry>) {
            Store bwt(sa.size(), frequencies, symbol_at);
            symbols_read();
            return bwt;
        } else {
            return Store(sa.size(), frequencies, symbol_at, sa, symbols_read);
        }
    }

    template <SymbolSequence<Element> Sequence>
    static Frequencies symbol_frequencies(const Sequence& symbols);
    static IntVector first_rows_of_leaves(const Store& bwt, const Frequencies& frequencies);

    template <std::unsigned_integral Index>
    void build_samples(std::span<const Index> sa);

    Store bwt_;
    // Per leaf of the BWT's matrix, the first row of its Symbol (0 for the
    // sentinel's leaf and an unused one); empty where the matrix numbers its
    // leaves in Symbol order, which gives the first row of each from its run.
    IntVector first_rows_;
    // The sentinel's leaf, looked up once: every LF step asks for it.
    static constexpr std::uint64_t no_leaf = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t sentinel_leaf_ = no_leaf;
    BitVector sampled_rows_;
    IntVector positions_of_sampled_rows_;
    IntVector rows_of_sampled_positions_;
    std::uint64_t len_ = 0;
    std::uint64_t start_row_ = 0;
};

// The samples come first: they are the last part of the build that reads
// the suffix array besides the BWT.
template <std::unsigned_integral Element, BwtStore<Element> Store>
template <SymbolSequence<Element> Sequence, class SaEntry, std::invocable SymbolsRead>
BaseFMIndex<Element, Store>::BaseFMIndex(const Sequence& symbols, std::span<SaEntry> sa, SymbolsRead&& symbols_read)
    : len_(sa.size()) {
    const Frequencies frequencies = symbol_frequencies(symbols);
    build_samples(std::span<const std::remove_const_t<SaEntry>>(sa));
    bwt_ = build_bwt(symbols, sa, frequencies, symbols_read);
    first_rows_ = first_rows_of_leaves(bwt_, frequencies);
    sentinel_leaf_ = bwt_.leaf_of(Sym::sentinel()).value_or(no_leaf);
}

template <std::unsigned_integral Element, BwtStore<Element> Store>
template <std::unsigned_integral Index>
void BaseFMIndex<Element, Store>::build_samples(std::span<const Index> sa) {
    const auto is_sampled = [&](std::uint64_t position) {
        return position % SA_SAMPLING_RATE == 0 || position == len_ - 1;
    };
    // Two passes over the suffix array, each in parts of whole words of rows
    // on several threads: the first marks the sampled rows and counts them
    // per part, which gives each part the number of its first sample for the
    // second, which stores the samples.
    const std::size_t parts = parts_for(len_);
    std::vector<std::uint64_t> samples_before_part(parts + 1, 0);
    {
        std::vector<std::uint64_t> words((len_ + 63) / 64);
        run_parts(parts, [&](std::size_t part) {
            const std::uint64_t end = part_start(part + 1, parts, len_, 64);
            std::uint64_t samples = 0;
            for (std::uint64_t start = part_start(part, parts, len_, 64); start < end; start += 64) {
                poll_interruption_at(start);
                std::uint64_t word = 0;
                const std::uint64_t stop = std::min<std::uint64_t>(start + 64, end);
                for (std::uint64_t r = start; r < stop; ++r) word |= std::uint64_t{is_sampled(sa[r])} << (r - start);
                words[start / 64] = word;
                samples += static_cast<std::uint64_t>(std::popcount(word));
            }
            samples_before_part[part + 1] = samples;
        });
        sampled_rows_ = BitVector(
            BitVector::FromWords{}, len_, [&](std::uint64_t start, std::uint64_t) { return words[start / 64]; },
            BitVector::SelectSamples::dropped);
    }
    if (len_ == 0) return;
    std::partial_sum(samples_before_part.begin(), samples_before_part.end(), samples_before_part.begin());
    const unsigned width = IntVector::width_for(len_ - 1);
    const std::uint64_t sampled_positions = (len_ - 1) / SA_SAMPLING_RATE + 1;
    rows_of_sampled_positions_ =
        IntVector(IntVector::ScatteredConcurrently{}, sampled_positions, width, [&](auto put_row) {
            positions_of_sampled_rows_ = IntVector(
                IntVector::ScatteredConcurrently{}, samples_before_part[parts], width, [&](auto put_position) {
                    run_parts(parts, [&](std::size_t part) {
                        const std::uint64_t end = part_start(part + 1, parts, len_, 64);
                        std::uint64_t sample = samples_before_part[part];
                        for (std::uint64_t r = part_start(part, parts, len_, 64); r < end; ++r) {
                            poll_interruption_at(r);
                            const std::uint64_t position = sa[r];
                            // Position 0 is in one row only: one part writes this.
                            if (position == 0) start_row_ = r;
                            if (!is_sampled(position)) continue;
                            put_position(sample++, position);
                            if (position % SA_SAMPLING_RATE == 0) put_row(position / SA_SAMPLING_RATE, r);
                        }
                    });
                });
        });
}

// Counted in sequential passes over S, instead of reading S in suffix-array
// order: in an array by key where the keys span at most twice the length of
// S (or 16 bits), else, for a few Symbols spread over a wide range, in a hash
// map. So a short text needs no table sized by its largest code point, and
// an alphabet of a million Symbols at most 16 bytes per Symbol, where a
// hash map takes 40 or more.
template <std::unsigned_integral Element, BwtStore<Element> Store>
template <SymbolSequence<Element> Sequence>
auto BaseFMIndex<Element, Store>::symbol_frequencies(const Sequence& symbols) -> Frequencies {
    std::uint64_t key_range = symbol_keys<Element>;
    if constexpr (sizeof(Element) > 2) {
        std::uint64_t largest = 0;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            poll_interruption_at(i);
            largest = std::max<std::uint64_t>(largest, Sym(symbols[i]).key());
        }
        key_range = largest + 1;
    }
    Frequencies frequencies;
    if (key_range <= std::max<std::uint64_t>(symbol_keys<std::uint16_t>, 2 * symbols.size())) {
        std::vector<std::uint64_t> by_key(key_range, 0);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            poll_interruption_at(i);
            ++by_key[Sym(symbols[i]).key()];
        }
        frequencies.reserve(static_cast<std::size_t>(
            std::count_if(by_key.begin(), by_key.end(), [](std::uint64_t count) { return count != 0; })));
        for (std::uint64_t key = 0; key < key_range; ++key) {
            if (by_key[key] != 0)
                frequencies.emplace_back(Sym::from_key(static_cast<typename Sym::Key>(key)), by_key[key]);
        }
        return frequencies;
    }
    std::unordered_map<typename Sym::Key, std::uint64_t> by_key;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        poll_interruption_at(i);
        ++by_key[Sym(symbols[i]).key()];
    }
    frequencies.reserve(by_key.size());
    for (const auto& [key, count] : by_key) frequencies.emplace_back(Sym::from_key(key), count);
    std::sort(frequencies.begin(), frequencies.end());
    return frequencies;
}

// The first row of each Symbol is the number of smaller Symbols in S.
template <std::unsigned_integral Element, BwtStore<Element> Store>
IntVector BaseFMIndex<Element, Store>::first_rows_of_leaves(const Store& bwt, const Frequencies& frequencies) {
    if (bwt.leaves_in_symbol_order()) return {};
    return IntVector(IntVector::Scattered{}, bwt.leaf_count(), IntVector::width_for(bwt.len()), [&](auto put) {
        std::uint64_t first_row = 0;
        for (const auto& [symbol, count] : frequencies) {
            const auto leaf = bwt.leaf_of(symbol);
            if (!leaf) throw InvariantViolation("a Symbol without a leaf");
            put(*leaf, first_row);
            first_row += count;
        }
    });
}

template <std::unsigned_integral Element, BwtStore<Element> Store>
auto BaseFMIndex<Element, Store>::load(ArchiveReader& archive) -> Result<BaseFMIndex> {
    TRY(const SharedArray<std::uint64_t> fields, archive.next_fields(2));
    BaseFMIndex index;
    index.len_ = fields[0];
    index.start_row_ = fields[1];
    TRY(index.bwt_, Store::load(archive));
    TRY(index.sampled_rows_, BitVector::load(archive));
    TRY(index.positions_of_sampled_rows_, IntVector::load(archive));
    TRY(index.rows_of_sampled_positions_, IntVector::load(archive));
    const std::uint64_t len = index.len_;
    if (index.bwt_.len() != len || index.sampled_rows_.len() != len) {
        return damaged("index file damaged: its structures disagree on the text's length");
    }
    Frequencies frequencies;
    for (std::uint64_t leaf = 0; leaf < index.bwt_.leaf_count(); ++leaf) {
        const std::uint64_t occurrences = index.bwt_.leaf_occurrences(leaf);
        if (occurrences != 0) frequencies.emplace_back(index.bwt_.leaf_symbol(leaf), occurrences);
    }
    std::sort(frequencies.begin(), frequencies.end());
    index.first_rows_ = first_rows_of_leaves(index.bwt_, frequencies);
    index.sentinel_leaf_ = index.bwt_.leaf_of(Sym::sentinel()).value_or(no_leaf);

    const IntVector& positions = index.positions_of_sampled_rows_;
    const IntVector& rows = index.rows_of_sampled_positions_;
    if (len == 0) {
        if (index.start_row_ != 0 || positions.size() != 0 || rows.size() != 0) {
            return damaged("index file damaged: samples of an empty text");
        }
        return index;
    }
    // Positions 0, 32, ... and len - 1.
    const std::uint64_t multiples = (len - 1) / SA_SAMPLING_RATE + 1;
    const std::uint64_t samples = multiples + ((len - 1) % SA_SAMPLING_RATE != 0);
    const unsigned width = IntVector::width_for(len - 1);
    if (index.sampled_rows_.count_ones() != samples || positions.size() != samples || rows.size() != multiples ||
        positions.width() != width || rows.width() != width) {
        return damaged("index file damaged: the sample counts do not match the text's length");
    }
    const std::uint64_t start = index.start_row_;
    if (start >= len || rows[0] != start || !index.sampled_rows_.get(start) ||
        !index.bwt_.access_with_rank(start)->first.is_sentinel()) {
        return damaged("index file damaged: the row of the whole text is wrong");
    }
    // Row 0 holds the smallest suffix, the final sentinel at len - 1, which
    // is sampled.
    if (!index.sampled_rows_.get(0) || positions[0] != len - 1 || (samples == multiples && rows[multiples - 1] != 0)) {
        return damaged("index file damaged: the row of the final sentinel is wrong");
    }
    return index;
}

}  // namespace textrove
