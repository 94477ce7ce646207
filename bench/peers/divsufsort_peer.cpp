// libdivsufsort as a benchmark peer: suffix-array construction alone.
//
//   divsufsort_peer CORPUS
//
// Sorts the suffixes of a corpus of bytes with divsufsort64 (64-bit suffix
// array, as needed past 2 GiB and as an index over a large text holds) and
// prints one JSON line: the sorting time and the peak resident memory above
// the resident size before it (text loaded).
#include <divsufsort64.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "process_memory.hpp"
#include "query_file.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: divsufsort_peer CORPUS\n");
        return 2;
    }
    const std::vector<char> corpus = bench::read_file(argv[1]);
    const auto n = static_cast<saidx64_t>(corpus.size());
    const std::uint64_t before = bench::resident_bytes();
    bench::reset_peak();
    const auto start = std::chrono::steady_clock::now();
    std::vector<saidx64_t> sa(static_cast<std::size_t>(n));
    const saint_t status = divsufsort64(reinterpret_cast<const sauchar_t*>(corpus.data()), sa.data(), n);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t peak = bench::peak_bytes();
    if (status != 0) {
        std::fprintf(stderr, "divsufsort64 failed: %d\n", status);
        return 1;
    }
    std::printf("{\"build_seconds\": %.6f, \"build_peak_bytes\": %llu, \"length\": %lld}\n", seconds,
                static_cast<unsigned long long>(peak - before), static_cast<long long>(n));
    return 0;
}
