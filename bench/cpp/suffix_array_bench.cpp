// Suffix-array construction throughput on real 8-bit text.
//
// The text is the Python standard library's sources (*.py, site-packages
// excluded) concatenated in path order and repeated up to the needed size;
// if no Python library is found, any NUL-free files under /usr/share serve.
// The input to suffix_array is those bytes followed by one sentinel, as the
// single-text index builds it. Bytes processed are the text bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "suffix_sort/suffix_array.hpp"

namespace {

namespace fs = std::filesystem;
using Sym = textrove::Symbol<std::uint8_t>;

constexpr std::size_t megabyte = 1'000'000;
constexpr std::size_t largest_size = 100 * megabyte;

bool is_python_dir(const fs::path& path) { return path.filename().string().starts_with("python3"); }

// Python library directories: the pyenv 3.12.1 one first, then any
// python3* directory of other pyenv versions and of the system.
std::vector<fs::path> python_library_dirs() {
    std::vector<fs::path> dirs{"/root/.pyenv/versions/3.12.1/lib/python3.12"};
    std::vector<fs::path> parents{"/usr/local/lib", "/usr/lib"};
    std::error_code ec;
    for (fs::directory_iterator it("/root/.pyenv/versions", ec), end; !ec && it != end; it.increment(ec)) {
        parents.push_back(it->path() / "lib");
    }
    for (const fs::path& parent : parents) {
        std::vector<fs::path> found;
        std::error_code inner_ec;
        for (fs::directory_iterator it(parent, inner_ec), end; !inner_ec && it != end; it.increment(inner_ec)) {
            if (is_python_dir(it->path())) found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        dirs.insert(dirs.end(), found.begin(), found.end());
    }
    return dirs;
}

// Regular files under `root` accepted by `keep`, in path order.
template <class Keep>
std::vector<fs::path> files_under(const fs::path& root, Keep keep) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (it->is_directory(ec) && (path.filename() == "site-packages" || path.filename() == "dist-packages")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && !ec && keep(path)) files.push_back(path);
        ec.clear();
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the files' contents (skipping files with a NUL byte) until `text`
// holds `limit` bytes.
void append_files(std::string& text, const std::vector<fs::path>& files, std::size_t limit) {
    for (const fs::path& path : files) {
        if (text.size() >= limit) return;
        const std::string content = read_file(path);
        if (content.find('\0') != std::string::npos) continue;
        text.append(content, 0, std::min(content.size(), limit - text.size()));
    }
}

// The corpus, read once: at most `largest_size` bytes of distinct file text.
const std::string& corpus() {
    static const std::string text = [] {
        std::string result;
        for (const fs::path& dir : python_library_dirs()) {
            append_files(result, files_under(dir, [](const fs::path& p) { return p.extension() == ".py"; }),
                         largest_size);
            if (!result.empty()) return result;
        }
        append_files(result, files_under("/usr/share", [](const fs::path&) { return true; }), largest_size);
        return result;
    }();
    return text;
}

// `size` bytes of the corpus (repeated as needed) and a sentinel.
std::vector<Sym> benchmark_text(std::size_t size) {
    const std::string& source = corpus();
    std::vector<Sym> text;
    text.reserve(size + 1);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(Sym::element(static_cast<std::uint8_t>(source[i % source.size()])));
    }
    text.push_back(Sym::sentinel());
    return text;
}

// Sorts with entries of type Index: 64-bit as `suffix_array` returns them, or
// 32-bit as the indexes build them below 2^32 positions.
template <class Index>
void BM_SuffixArray(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    if (corpus().empty()) {
        state.SkipWithError("no text files found (Python library or /usr/share)");
        return;
    }
    const std::vector<Sym> text = benchmark_text(size);
    const Sym max = *std::max_element(text.begin(), text.end());
    for (auto _ : state) {
        std::vector<Index> sa = textrove::suffix_array_as<Index, std::uint8_t>(text, max);
        benchmark::DoNotOptimize(sa.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["corpus_bytes"] = static_cast<double>(corpus().size());
}

// The text sizes and timing every entry width is run with.
void sizes_in_real_time(benchmark::internal::Benchmark* bench) {
    bench->Arg(1 * megabyte)->Arg(10 * megabyte)->Arg(100 * megabyte);
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SuffixArray<std::uint64_t>)->Apply(sizes_in_real_time);
BENCHMARK(BM_SuffixArray<std::uint32_t>)->Apply(sizes_in_real_time);

}  // namespace

BENCHMARK_MAIN();
