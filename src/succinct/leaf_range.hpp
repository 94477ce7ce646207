// LeafRange: a leaf of a wavelet structure (the Symbol it stands for) and a
// range [start, end) of positions in its sequence, the question of one
// batched rank pair (`leaf_rank_pairs`): how many of the positions before
// start, and before end, hold that Symbol.
#pragma once

#include <cstdint>

namespace textrove {

struct LeafRange {
    std::uint64_t leaf;
    std::uint64_t start;
    std::uint64_t end;
};

}  // namespace textrove
