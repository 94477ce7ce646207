// InduceLookahead: a second thread that reads the text ahead of an induce
// pass's scan, so that two cores share the pass's random reads.
//
// An induce pass of SA-IS (suffix_array.hpp) visits the slots of the suffix
// array in order, and for each entry p reads the key of p-1: a random read
// of the text, a cache miss on texts past the cache, which is what bounds
// the pass. Of the blocks of `block_slots` slots ahead of the scan, the
// helper thread takes every other one and writes, for each slot, the entry
// it saw there and the key before that entry; the scan reads those keys in
// order, and the text itself for the blocks in between. A block the helper
// has not finished when the scan reaches it the scan reads itself, and the
// helper moves on past the scan: the scan never waits for the helper.
//
// The scan itself places suffixes in slots ahead of it, which the helper may
// have read before they were written: the scan takes a slot's key only when
// the entry the helper saw is the one there now (a key follows from its
// entry alone), and reads the text itself otherwise. While both threads run,
// every entry is read and written through std::atomic_ref with relaxed order
// (plain moves on x86); a block's keys are published by a release store of
// its step and taken by an acquire load.
//
// Time: the scan's work, less the text reads of the helper's blocks. On
// 50 M characters of source code the top level's passes took about a
// quarter less time (0.26 + 0.42 s → 0.22 + 0.30 s).
// Space: `buffer_count` blocks of entries and keys, 4 · 4096 · 16 bytes.
// With one CPU, or a pass below `induce_lookahead_min_slots`, the scan runs
// alone and no buffer is allocated.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

#include "runtime/interruption.hpp"
#include "runtime/parallel.hpp"

namespace textrove {

enum class ScanDirection { forward, backward };

// Passes over fewer slots run alone: their text and suffix array largely
// stay in the cache, where the helper's reads save less than checking its
// blocks costs.
inline constexpr std::size_t induce_lookahead_min_slots = std::size_t{1} << 23;

// The entry in slot i, read so that another thread may be writing it.
template <std::unsigned_integral Index>
[[gnu::always_inline]] inline Index load_entry(const Index* sa, std::size_t i) {
    return std::atomic_ref<Index>(const_cast<Index&>(sa[i])).load(std::memory_order_relaxed);
}
// Writes `entry` to slot i so that another thread may be reading it.
template <std::unsigned_integral Index>
[[gnu::always_inline]] inline void store_entry(Index* sa, std::size_t i, Index entry) {
    std::atomic_ref<Index>(sa[i]).store(entry, std::memory_order_relaxed);
}

// What a scan that runs alone reads and writes: the entries as they are,
// and every key from the text.
template <std::unsigned_integral Index, class Text>
struct ScanAlone {
    const Text& text;

    static constexpr bool at(std::size_t) { return false; }
    std::size_t key_before(std::size_t, Index, std::size_t q) const { return text.key(q); }
    static Index load(const Index* sa, std::size_t i) { return sa[i]; }
    static void store(Index* sa, std::size_t i, Index entry) { sa[i] = entry; }
};

template <std::unsigned_integral Index, class Text>
class InduceLookahead {
public:
    static constexpr std::size_t block_slots = 4096;
    static constexpr std::size_t buffer_count = 4;
    // How many slots ahead of its reads the helper prefetches the text.
    static constexpr std::size_t prefetch_distance = 32;

    // A pass over sa[0, n) of `text` (n positions) in `direction`.
    InduceLookahead(const Text& text, std::size_t n, const Index* sa, ScanDirection direction)
        : text_(text), n_(n), sa_(sa), direction_(direction), block_count_((n + block_slots - 1) / block_slots) {}

    // Runs scan(*this) on the calling thread with a helper reading ahead,
    // when the machine has a second CPU and the pass is long enough; else
    // scan(ScanAlone), which compiles to the plain pass.
    template <class Scan>
    void run(Scan&& scan) {
        if (n_ < induce_lookahead_min_slots || parts_for(n_) < 2) {
            ScanAlone<Index, Text> alone{text_};
            scan(alone);
            return;
        }
        buffers_ = std::make_unique<Buffer[]>(buffer_count);
        run_parts(2, [&](std::size_t part) {
            if (part == 1) return help();
            struct Finish {
                std::atomic<bool>& finished;
                ~Finish() { finished.store(true, std::memory_order_relaxed); }
            } finish{finished_};
            scan(*this);
        });
    }

    // Moves the scan to slot i (the slots must come in the pass's order):
    // true when the helper has read i's block, so that prefetching the text
    // for it would be wasted.
    [[gnu::always_inline]] bool at(std::size_t i) {
        if (i - block_first_ >= block_slots) enter_block(i);
        return ready_ != nullptr;
    }

    static Index load(const Index* sa, std::size_t i) { return load_entry(sa, i); }
    static void store(Index* sa, std::size_t i, Index entry) { store_entry(sa, i, entry); }

    // The key of q = entry - 1 (< n), where `entry` is what the scan read in
    // slot i, the slot `at` was last called with.
    [[gnu::always_inline]] std::size_t key_before(std::size_t i, Index entry, std::size_t q) const {
        if (ready_ != nullptr) {
            const std::size_t slot = i - block_first_;
            if (ready_->entries[slot] == entry) return ready_->keys[slot];
        }
        return text_.key(q);
    }

private:
    struct Buffer {
        std::array<Index, block_slots> entries;
        std::array<std::size_t, block_slots> keys;
        // The step (see `block_of_step`) whose block the buffer holds;
        // none at first.
        std::atomic<std::uint64_t> step{std::numeric_limits<std::uint64_t>::max()};
    };

    // Blocks in the order of the scan: step t is block t going forward, the
    // t-th block from the end going backward (and block t is step t).
    std::size_t block_of_step(std::uint64_t step) const {
        return direction_ == ScanDirection::forward ? step : block_count_ - 1 - step;
    }

    [[gnu::noinline]] void enter_block(std::size_t i) {
        const std::size_t block = i / block_slots;
        block_first_ = block * block_slots;
        ready_ = nullptr;
        if (!buffers_) return;
        const std::uint64_t step = block_of_step(block);
        scan_step_.store(step, std::memory_order_release);
        Buffer& buffer = buffers_[step % buffer_count];
        if (buffer.step.load(std::memory_order_acquire) == step) ready_ = &buffer;
    }

    // The helper: fills the buffers for the odd steps after the scan's, at
    // most buffer_count - 1 ahead of it, until the scan has finished.
    void help() {
        std::uint64_t step = 0;
        while (!finished_.load(std::memory_order_relaxed)) {
            poll_interruption();
            const std::uint64_t scan_step = scan_step_.load(std::memory_order_acquire);
            step = std::max(step, (scan_step + 1) | 1);
            if (step >= block_count_) return;
            if (step >= scan_step + buffer_count) {
                std::this_thread::yield();
                continue;
            }
            fill(step);
            step += 2;
        }
    }

    void fill(std::uint64_t step) {
        Buffer& buffer = buffers_[step % buffer_count];
        const std::size_t first = block_of_step(step) * block_slots;
        const std::size_t end = std::min(first + block_slots, n_);
        for (std::size_t i = first; i < end; ++i) {
            if (i + prefetch_distance < end) {
                text_.prefetch(std::min<std::size_t>(load_entry(sa_, i + prefetch_distance) - Index{1}, n_ - 1));
            }
            const Index entry = load_entry(sa_, i);
            const auto q = static_cast<Index>(entry - 1);
            buffer.entries[i - first] = entry;
            buffer.keys[i - first] = q < n_ ? text_.key(q) : 0;
        }
        buffer.step.store(step, std::memory_order_release);
    }

    const Text& text_;
    const std::size_t n_;
    const Index* const sa_;
    const ScanDirection direction_;
    const std::size_t block_count_;
    std::unique_ptr<Buffer[]> buffers_;
    // The scan's side: the first slot of its block (far from any slot
    // before the first `at`), and that block's buffer if the helper filled it.
    std::size_t block_first_ = std::numeric_limits<std::size_t>::max() / 2;
    const Buffer* ready_ = nullptr;
    // Shared: the scan's step, and whether the scan has finished.
    std::atomic<std::uint64_t> scan_step_ = 0;
    std::atomic<bool> finished_ = false;
};

}  // namespace textrove
