// Time per query of BitVector and WaveletMatrix<uint8_t> on large inputs.
//
// BitVector: 2^30 random bits, once at 50% and once at 1% ones.
// WaveletMatrix: 100 MB of real text (the Python standard library's sources,
// repeated as needed; random bytes if they cannot be read) followed by one
// absent position, as in the index's Burrows–Wheeler transform.
//
// Query arguments are drawn up front from a fixed seed and cycled through, so
// the timed loop holds nothing but the query. Every structure is checked on a
// sample of its queries (select, access and rank against each other and the
// input) before any time is reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "succinct/bit_vector.hpp"
#include "succinct/wavelet_matrix.hpp"

namespace textrove {
namespace {

constexpr std::uint64_t bit_vector_length = std::uint64_t{1} << 30;
constexpr std::uint64_t text_length = 100'000'000;
constexpr const char* text_source_dir = "/root/.pyenv/versions/3.12.1/lib/python3.12";
// A power of two, so the query index wraps with a mask.
constexpr std::size_t query_count = std::size_t{1} << 20;
constexpr std::size_t checked_query_count = 10'000;
constexpr std::uint64_t seed = 0x5eed;

std::vector<std::uint64_t> uniform_draws(std::uint64_t lowest, std::uint64_t highest, std::uint64_t stream) {
    std::mt19937_64 rng(seed + stream);
    std::uniform_int_distribution<std::uint64_t> draw(lowest, highest);
    std::vector<std::uint64_t> draws(query_count);
    for (std::uint64_t& value : draws) value = draw(rng);
    return draws;
}

// Runs `query` over the prepared arguments, one per iteration.
template <class Query>
void run_queries(benchmark::State& state, Query query) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(i));
        i = (i + 1) & (query_count - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------
// BitVector

// Ones at geometrically distributed gaps: independent bits, each one with
// probability `ones_probability`.
BitVector random_bit_vector(double ones_probability) {
    const auto bits = std::make_unique<bool[]>(bit_vector_length);
    std::mt19937_64 rng(seed);
    std::geometric_distribution<std::uint64_t> gap(ones_probability);
    for (std::uint64_t i = gap(rng); i < bit_vector_length; i += gap(rng) + 1) bits[i] = true;
    return BitVector({bits.get(), bit_vector_length});
}

bool answers_consistently(const BitVector& vector) {
    std::mt19937_64 rng(seed);
    for (std::size_t q = 0; q < checked_query_count; ++q) {
        const std::uint64_t index = rng() % (vector.len() + 1);
        if (vector.rank(false, index).value() + vector.rank(true, index).value() != index) return false;
        const bool bit = q % 2;
        const std::uint64_t count = vector.rank(bit, vector.len()).value();
        if (count == 0) continue;
        const std::uint64_t kth = rng() % count + 1;
        const std::optional<std::uint64_t> position = vector.select(bit, kth).value();
        if (!position || vector.access(*position).value() != bit || vector.rank(bit, *position).value() != kth - 1) {
            return false;
        }
    }
    return true;
}

// Built on first use and kept for the remaining benchmarks.
const BitVector* bit_vector(benchmark::State& state, double ones_probability) {
    static std::map<double, BitVector> built;
    auto it = built.find(ones_probability);
    if (it == built.end()) it = built.emplace(ones_probability, random_bit_vector(ones_probability)).first;
    if (!answers_consistently(it->second)) {
        state.SkipWithError("BitVector answers inconsistently");
        return nullptr;
    }
    return &it->second;
}

void BM_BitVectorAccess(benchmark::State& state, double ones_probability) {
    const BitVector* vector = bit_vector(state, ones_probability);
    if (!vector) return;
    const auto positions = uniform_draws(0, vector->len() - 1, 1);
    run_queries(state, [&](std::size_t i) { return vector->access(positions[i]); });
}

void BM_BitVectorRank(benchmark::State& state, double ones_probability) {
    const BitVector* vector = bit_vector(state, ones_probability);
    if (!vector) return;
    const auto positions = uniform_draws(0, vector->len(), 2);
    run_queries(state, [&](std::size_t i) { return vector->rank(true, positions[i]); });
}

void BM_BitVectorSelect(benchmark::State& state, bool bit, double ones_probability) {
    const BitVector* vector = bit_vector(state, ones_probability);
    if (!vector) return;
    const auto kths = uniform_draws(1, vector->rank(bit, vector->len()).value(), 3);
    run_queries(state, [&](std::size_t i) { return vector->select(bit, kths[i]); });
}

BENCHMARK_CAPTURE(BM_BitVectorAccess, half_ones, 0.5);
BENCHMARK_CAPTURE(BM_BitVectorAccess, one_percent_ones, 0.01);
BENCHMARK_CAPTURE(BM_BitVectorRank, half_ones, 0.5);
BENCHMARK_CAPTURE(BM_BitVectorRank, one_percent_ones, 0.01);
BENCHMARK_CAPTURE(BM_BitVectorSelect, ones_of_half_ones, true, 0.5);
BENCHMARK_CAPTURE(BM_BitVectorSelect, ones_of_one_percent_ones, true, 0.01);
BENCHMARK_CAPTURE(BM_BitVectorSelect, zeros_of_half_ones, false, 0.5);
BENCHMARK_CAPTURE(BM_BitVectorSelect, zeros_of_one_percent_ones, false, 0.01);

// ---------------------------------------------------------------------------
// WaveletMatrix<uint8_t>

using ByteSymbol = Symbol<std::uint8_t>;

// The standard library's sources in path order, repeated up to text_length
// bytes; uniform random bytes when there are none.
std::pair<std::vector<std::uint8_t>, std::string> load_text() {
    std::vector<std::filesystem::path> sources;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(text_source_dir, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".py") sources.push_back(it->path());
    }
    std::ranges::sort(sources);

    std::vector<std::uint8_t> text;
    text.reserve(text_length);
    for (std::size_t round_start = 0; text.size() < text_length; round_start = text.size()) {
        for (const auto& path : sources) {
            std::ifstream file(path, std::ios::binary);
            text.insert(text.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            if (text.size() >= text_length) break;
        }
        if (text.size() == round_start) break;
    }
    if (text.size() >= text_length) {
        text.resize(text_length);
        return {std::move(text), "python stdlib sources"};
    }
    text.resize(text_length);
    std::mt19937_64 rng(seed);
    for (std::uint8_t& byte : text) byte = static_cast<std::uint8_t>(rng());
    return {std::move(text), "random bytes"};
}

struct TextMatrix {
    std::vector<ByteSymbol> sequence;
    WaveletMatrix<std::uint8_t> matrix;
    std::string source;
};

std::unique_ptr<TextMatrix> build_text_matrix() {
    auto [text, source] = load_text();
    std::vector<ByteSymbol> sequence;
    sequence.reserve(text.size() + 1);
    for (const std::uint8_t byte : text) sequence.push_back(ByteSymbol::element(byte));
    sequence.push_back(ByteSymbol::sentinel());
    WaveletMatrix<std::uint8_t> matrix(sequence);
    return std::make_unique<TextMatrix>(TextMatrix{std::move(sequence), std::move(matrix), std::move(source)});
}

bool answers_consistently(const TextMatrix& text) {
    const WaveletMatrix<std::uint8_t>& matrix = text.matrix;
    std::mt19937_64 rng(seed);
    for (std::size_t q = 0; q < checked_query_count; ++q) {
        const std::uint64_t position = rng() % matrix.len();
        const ByteSymbol element = text.sequence[position];
        const auto [accessed, rank] = matrix.access_with_rank(position).value();
        if (accessed != element || matrix.rank(element, position).value() != rank ||
            matrix.select(element, rank + 1).value() != std::optional<std::uint64_t>{position}) {
            return false;
        }
    }
    return true;
}

const TextMatrix* text_matrix(benchmark::State& state) {
    static const std::unique_ptr<TextMatrix> built = build_text_matrix();
    if (!answers_consistently(*built)) {
        state.SkipWithError("WaveletMatrix answers inconsistently");
        return nullptr;
    }
    state.SetLabel(built->source);
    return built.get();
}

// Elements as queries meet them: the symbol at a random text position, so
// frequent symbols are queried more often.
std::vector<ByteSymbol> elements_at(const TextMatrix& text, const std::vector<std::uint64_t>& positions) {
    std::vector<ByteSymbol> elements;
    elements.reserve(positions.size());
    for (const std::uint64_t position : positions) elements.push_back(text.sequence[position]);
    return elements;
}

void BM_WaveletMatrixAccess(benchmark::State& state) {
    const TextMatrix* text = text_matrix(state);
    if (!text) return;
    const auto positions = uniform_draws(0, text->matrix.len() - 1, 4);
    run_queries(state, [&](std::size_t i) { return text->matrix.access(positions[i]); });
}

void BM_WaveletMatrixRank(benchmark::State& state) {
    const TextMatrix* text = text_matrix(state);
    if (!text) return;
    const auto elements = elements_at(*text, uniform_draws(0, text->matrix.len() - 1, 5));
    const auto positions = uniform_draws(0, text->matrix.len(), 6);
    run_queries(state, [&](std::size_t i) { return text->matrix.rank(elements[i], positions[i]); });
}

void BM_WaveletMatrixSelect(benchmark::State& state) {
    const TextMatrix* text = text_matrix(state);
    if (!text) return;
    // The kth occurrence for a kth uniform over the element's occurrences.
    const auto occurrence_positions = uniform_draws(0, text->matrix.len() - 1, 7);
    const auto elements = elements_at(*text, occurrence_positions);
    std::vector<std::uint64_t> kths(query_count);
    for (std::size_t i = 0; i < query_count; ++i) {
        kths[i] = text->matrix.rank(elements[i], occurrence_positions[i]).value() + 1;
    }
    run_queries(state, [&](std::size_t i) { return text->matrix.select(elements[i], kths[i]); });
}

BENCHMARK(BM_WaveletMatrixAccess);
BENCHMARK(BM_WaveletMatrixRank);
BENCHMARK(BM_WaveletMatrixSelect);

}  // namespace
}  // namespace textrove

BENCHMARK_MAIN();
