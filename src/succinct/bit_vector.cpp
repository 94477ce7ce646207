#include "succinct/bit_vector.hpp"

#include <bit>
#include <cstddef>

#if defined(__x86_64__)
// GCC 12 takes the lanes that AVX-512 intrinsics leave undefined on purpose
// for uninitialized reads where a function enables AVX-512 by attribute.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace textrove {

Result<bool> BitVector::access(std::uint64_t index) const {
    if (index >= len_) return index_out_of_bounds;
    return get(index);
}

Result<std::uint64_t> BitVector::rank(bool bit, std::uint64_t index) const {
    if (index > len_) return index_out_of_bounds;
    const std::uint64_t ones = rank1(index);
    return bit ? ones : index - ones;
}

Result<std::optional<std::uint64_t>> BitVector::select(bool bit, std::uint64_t kth) const {
    if (kth == 0) return kth_is_zero;
    if (len_ == 0) return std::optional<std::uint64_t>{};
    const std::uint64_t total = bit ? count_ones_ : len_ - count_ones_;
    if (kth > total) return std::optional<std::uint64_t>{};

    // The kth occurrence lies after samples[g] (for g >= 1) and at or before
    // samples[g + 1]; search the blocks between them, or all blocks when
    // there are no samples.
    const auto& samples = bit ? one_samples_ : zero_samples_;
    std::uint64_t lo = 0;
    std::uint64_t hi = blocks_.size();
    if (!samples.empty()) {
        const std::uint64_t g = (kth - 1) / sample_rate;
        lo = samples[g] / bits_per_block;
        hi = samples[g + 1] / bits_per_block + 1;
    }
    while (lo + 1 < hi) {
        const std::uint64_t mid = (lo + hi) / 2;
        if (occurrences_before_block(bit, mid) < kth) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // The kth zero lies before len, so the padding after len (zeros whose
    // complement reads as ones) is never reached.
    auto r = kth - occurrences_before_block(bit, lo);
    const Block& block = blocks_[lo];
    for (std::uint64_t w = 0;; ++w) {
        const std::uint64_t x = bit ? block.words[w] : ~block.words[w];
        const auto count = static_cast<std::uint64_t>(std::popcount(x));
        if (r <= count) {
            return std::optional<std::uint64_t>{lo * bits_per_block + w * 64 +
                                                select_in_word(x, static_cast<unsigned>(r))};
        }
        r -= count;
    }
}

std::vector<bool> BitVector::bits() const {
    std::vector<bool> out(len_);
    for (std::uint64_t i = 0; i < len_; ++i) out[i] = get(i);
    return out;
}

std::vector<std::uint64_t> BitVector::words() const {
    std::vector<std::uint64_t> out((len_ + 63) / 64);
    for (std::uint64_t w = 0; w < out.size(); ++w) out[w] = blocks_[w / words_per_block].words[w % words_per_block];
    return out;
}

std::vector<std::uint64_t> BitVector::word_ranks() const {
    std::vector<std::uint64_t> out{0};
    for (const std::uint64_t word : words()) out.push_back(out.back() + std::popcount(word));
    return out;
}

std::uint64_t BitVector::size_in_bytes() const {
    return blocks_.size() * sizeof(Block) + sizeof(std::uint64_t) * (zero_samples_.size() + one_samples_.size());
}

void BitVector::save(ArchiveWriter& archive) const {
    archive.add_fields({len_});
    archive.add(SectionTag::bit_vector_blocks, blocks_.span());
}

namespace {

#if defined(__x86_64__)
// counts_follow_ones over blocks [begin, last) (and the block after the
// last) given as 64-byte lines, each its count then its seven words: one
// AVX-512 popcount per line, the count's lane masked off, in place of seven
// scalar popcounts: a mapped load of a 98 MB index took 11.5 ms instead of
// 12.6.
[[gnu::target("avx512f,avx512vpopcntdq")]] bool counts_follow_ones_by_lines(const std::uint64_t* lines,
                                                                            std::uint64_t begin, std::uint64_t last) {
    bool follow = true;
    for (std::uint64_t b = begin; b < last; ++b) {
        const __m512i line = _mm512_loadu_si512(lines + 8 * b);
        const std::uint64_t ones = _mm512_reduce_add_epi64(_mm512_maskz_popcnt_epi64(0xfe, line));
        follow &= lines[8 * (b + 1)] == lines[8 * b] + ones;
    }
    return follow;
}
#endif

}  // namespace

bool BitVector::counts_follow_ones(std::span<const Block> blocks, std::uint64_t begin, std::uint64_t end) {
    if (begin == 0 && blocks[0].ones_before != 0) return false;
    const std::uint64_t last = std::min(end, blocks.size() - 1);
#if defined(__x86_64__)
    static_assert(sizeof(Block) == 8 * sizeof(std::uint64_t) && offsetof(Block, ones_before) == 0);
    static const bool wide_popcount = __builtin_cpu_supports("avx512vpopcntdq");
    if (wide_popcount) {
        return counts_follow_ones_by_lines(reinterpret_cast<const std::uint64_t*>(blocks.data()), begin, last);
    }
#endif
    bool follow = true;
    for (std::uint64_t b = begin; b < last; ++b) {
        follow &= blocks[b + 1].ones_before == blocks[b].ones_before + ones_in(blocks[b]);
    }
    return follow;
}

Result<BitVector> BitVector::load(ArchiveReader& archive) {
    TRY(const SharedArray<std::uint64_t> fields, archive.next_fields(1));
    // Rank only: a loaded vector has no select samples.
    BitVector vector(
        0, [](std::uint64_t) { return false; }, SelectSamples::dropped);
    vector.len_ = fields[0];
    // Each block's count must be the ones before it, as rank relies on it:
    // the first count zero, and each count plus its block's ones the next
    // count. That holds block by block, so it is checked in the checksum's
    // pass, on every thread of it, while the blocks are in cache.
    TRY(vector.blocks_, archive.next<Block>(SectionTag::bit_vector_blocks, &counts_follow_ones,
                                            "index file damaged: a bit vector's rank directory is wrong"));
    if (vector.blocks_.size() != vector.len_ / bits_per_block + 1) {
        return damaged("index file damaged: a bit vector's blocks do not match its length");
    }
    // The bits past the length, all in the last block, must be zero, as rank
    // relies on that too.
    const Block& last = vector.blocks_[vector.blocks_.size() - 1];
    const std::uint64_t last_start = (vector.blocks_.size() - 1) * bits_per_block;
    for (std::uint64_t w = 0; w < words_per_block; ++w) {
        const std::uint64_t start = last_start + w * 64;
        const std::uint64_t valid = start >= vector.len_ ? 0 : std::min<std::uint64_t>(64, vector.len_ - start);
        const std::uint64_t mask = valid == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
        if ((last.words[w] & ~mask) != 0) return damaged("index file damaged: a bit vector has bits past its end");
    }
    vector.count_ones_ = last.ones_before + ones_in(last);
    return vector;
}

unsigned select_in_word(std::uint64_t x, unsigned r) {
    const std::uint64_t pairs = x - ((x >> 1) & 0x5555555555555555ULL);
    const std::uint64_t nibbles = (pairs & 0x3333333333333333ULL) + ((pairs >> 2) & 0x3333333333333333ULL);
    const std::uint64_t bytes = (nibbles + (nibbles >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    unsigned o = 0;
    for (unsigned count = (bytes >> o) & 0xff; count < r; count = (bytes >> o) & 0xff) {
        r -= count;
        o += 8;
    }
    if (const unsigned count = (nibbles >> o) & 0x7; count < r) {
        r -= count;
        o += 4;
    }
    if (const unsigned count = (pairs >> o) & 0x3; count < r) {
        r -= count;
        o += 2;
    }
    if (((x >> o) & 1) < r) o += 1;
    return o;
}

}  // namespace textrove
