// sdsl-lite as a benchmark peer.
//
//   sdsl_peer VARIANT WIDTH CORPUS
//
// Builds one compressed suffix array of sdsl-lite in memory (construct_im)
// over the corpus and prints one JSON line with the build's figures. Then it
// answers commands read from standard input, one per line, printing one JSON
// line for each:
//   count QUERIES ANSWERS    {"seconds": time of all queries, "items": queries}
//   locate QUERIES ANSWERS   {"seconds": time of all queries, "items": occurrences}
//   threads count|locate QUERIES
//                            {"seconds_1": one thread, "seconds_2": two threads, "items": queries}
// Only the queries are timed; answers are written afterwards (query_file.hpp).
//
// VARIANT is `huff` (wt_huff over a plain bit vector: the fastest), `wm`
// (a wavelet matrix over raw symbol values) or `rrr` (wt_huff over
// RRR-compressed bit vectors: the smallest), each sampling SA and ISA every 32
// rows. WIDTH is 1, 2 or 4 bytes per code unit: 1 uses sdsl's byte alphabet,
// wider texts its integer alphabet. sdsl reserves the value 0 as its
// terminator, so the corpus must not contain it.
#include <sdsl/suffix_arrays.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_memory.hpp"
#include "query_file.hpp"

namespace {

template <class Wt, class Alphabet>
using Csa = sdsl::csa_wt<Wt, 32, 32, sdsl::sa_order_sa_sampling<>, sdsl::isa_sampling<>, Alphabet>;

template <class Index>
constexpr bool byte_alphabet = Index::alphabet_category::WIDTH == 8;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `construct` (which builds `index`) and prints the build's figures:
// its time, the peak resident memory above the resident size before it, the
// resident memory retained afterwards, and sdsl's own size of the index.
template <class Index, class Construct>
void measured_build(const Index& index, std::size_t length, Construct&& construct) {
    const std::uint64_t before = bench::resident_bytes();
    bench::reset_peak();
    const auto start = std::chrono::steady_clock::now();
    construct();
    const double seconds = seconds_since(start);
    const std::uint64_t peak = bench::peak_bytes();
    const std::uint64_t after = bench::resident_bytes();
    std::printf(
        "{\"build_seconds\": %.6f, \"build_peak_bytes\": %llu, \"retained_bytes\": %llu, "
        "\"size_in_bytes\": %llu, \"length\": %zu}\n",
        seconds, static_cast<unsigned long long>(peak - before), static_cast<unsigned long long>(after - before),
        static_cast<unsigned long long>(sdsl::size_in_bytes(index)), length);
    std::fflush(stdout);
}

// Builds `index` over the corpus; byte alphabets take the text as a C string,
// integer alphabets as an int_vector passed by reference (no extra copy).
template <class Index>
void build(Index& index, const std::vector<char>& corpus, unsigned width) {
    const std::size_t n = corpus.size() / width;
    if constexpr (byte_alphabet<Index>) {
        const std::string text(corpus.begin(), corpus.end());
        measured_build(index, n, [&] { sdsl::construct_im(index, text.c_str(), 1); });
    } else {
        sdsl::int_vector<> text(n, 0, static_cast<std::uint8_t>(8 * width));
        const auto units = bench::code_units<std::uint32_t>(corpus.data(), n, width);
        for (std::size_t i = 0; i < n; ++i) text[i] = units[i];
        measured_build(index, n, [&] { sdsl::construct_im<Index, const sdsl::int_vector<>&>(index, text, 0); });
    }
}

template <class Index>
auto load_patterns(const std::string& path, unsigned width) {
    if constexpr (byte_alphabet<Index>) {
        std::vector<std::string> patterns;
        for (const auto& units : bench::read_queries<unsigned char>(path, width)) {
            patterns.emplace_back(units.begin(), units.end());
        }
        return patterns;
    } else {
        return bench::read_queries<std::uint64_t>(path, width);
    }
}

template <class Index>
void answer_count(const Index& index, const std::string& queries, const std::string& answers, unsigned width) {
    const auto patterns = load_patterns<Index>(queries, width);
    std::vector<std::uint64_t> counts(patterns.size());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        counts[i] = sdsl::count(index, patterns[i].begin(), patterns[i].end());
    }
    const double seconds = seconds_since(start);
    bench::AnswerWriter writer(answers);
    for (const std::uint64_t count : counts) writer.value(count);
    std::printf("{\"seconds\": %.9f, \"items\": %zu}\n", seconds, patterns.size());
}

template <class Index>
void answer_locate(const Index& index, const std::string& queries, const std::string& answers, unsigned width) {
    const auto patterns = load_patterns<Index>(queries, width);
    std::vector<sdsl::int_vector<64>> found(patterns.size());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        found[i] = sdsl::locate(index, patterns[i].begin(), patterns[i].end());
    }
    const double seconds = seconds_since(start);
    bench::AnswerWriter writer(answers);
    std::size_t occurrences = 0;
    for (const auto& positions : found) {
        occurrences += positions.size();
        writer.positions({positions.begin(), positions.end()});
    }
    std::printf("{\"seconds\": %.9f, \"items\": %zu}\n", seconds, occurrences);
}

// The queries of `command` (count or locate) answered by one thread, then
// split between two threads sharing the index: the machine's own scaling,
// as a control for textrove's two-thread figure. Prints both times once the
// two runs' answers (counts, or numbers of positions) agree.
template <class Index>
void answer_threads(const Index& index, const std::string& command, const std::string& queries, unsigned width) {
    const auto patterns = load_patterns<Index>(queries, width);
    const bool locate = command == "locate";
    auto work = [&](std::size_t begin, std::size_t end, std::vector<std::uint64_t>& found) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto& pattern = patterns[i];
            found[i] = locate ? sdsl::locate(index, pattern.begin(), pattern.end()).size()
                              : sdsl::count(index, pattern.begin(), pattern.end());
        }
    };
    const std::size_t n = patterns.size();
    std::vector<std::uint64_t> one(n), two(n);
    auto start = std::chrono::steady_clock::now();
    work(0, n, one);
    const double one_seconds = seconds_since(start);
    start = std::chrono::steady_clock::now();
    std::thread other(work, 0, n / 2, std::ref(two));
    work(n / 2, n, two);
    other.join();
    const double two_seconds = seconds_since(start);
    if (one != two) throw std::runtime_error("two threads answered differently from one");
    std::printf("{\"seconds_1\": %.9f, \"seconds_2\": %.9f, \"items\": %zu}\n", one_seconds, two_seconds, n);
}

template <class Index>
int serve(const std::string& corpus_path, unsigned width) {
    Index index;
    {
        const std::vector<char> corpus = bench::read_file(corpus_path);
        build(index, corpus, width);
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, first, second;
        words >> command >> first >> second;
        if (command == "count") {
            answer_count(index, first, second, width);
        } else if (command == "locate") {
            answer_locate(index, first, second, width);
        } else if (command == "threads") {
            answer_threads(index, first, second, width);
        } else {
            std::fprintf(stderr, "unknown command: %s\n", line.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}

template <class BitVector>
using WtHuffBytes = sdsl::wt_huff<BitVector>;
template <class BitVector>
using WtHuffInts = sdsl::wt_huff_int<BitVector>;

int run(const std::string& variant, unsigned width, const std::string& corpus) {
    using sdsl::bit_vector;
    using sdsl::rrr_vector;
    using Bytes = sdsl::byte_alphabet;
    using Ints = sdsl::int_alphabet<>;
    if (width == 1) {
        if (variant == "huff") return serve<Csa<WtHuffBytes<bit_vector>, Bytes>>(corpus, width);
        if (variant == "wm") return serve<Csa<sdsl::wm_int<>, Bytes>>(corpus, width);
        if (variant == "rrr") return serve<Csa<WtHuffBytes<rrr_vector<127>>, Bytes>>(corpus, width);
    } else if (width == 2 || width == 4) {
        if (variant == "huff") return serve<Csa<WtHuffInts<bit_vector>, Ints>>(corpus, width);
        if (variant == "wm") return serve<Csa<sdsl::wm_int<>, Ints>>(corpus, width);
        if (variant == "rrr") return serve<Csa<WtHuffInts<rrr_vector<127>>, Ints>>(corpus, width);
    }
    std::fprintf(stderr, "usage: sdsl_peer huff|wm|rrr 1|2|4 CORPUS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return run("", 0, "");
    return run(argv[1], static_cast<unsigned>(std::stoul(argv[2])), argv[3]);
}
