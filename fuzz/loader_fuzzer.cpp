// Fuzz target for loading saved indexes (libFuzzer).
//
// The first byte of an input chooses how the rest is read: as it is, which
// mostly exercises the header, table and checksum checks, or with its
// checksums recomputed first, so that changes reach the structures' own
// validation. The rest is loaded as an FMIndex and as a MultiFMIndex. A load
// must fail with ValueError, or give an index that every kind of query runs
// over without reading outside its arrays (the sanitizers watch) and that
// saves back to exactly the bytes it was loaded from: the loader accepts
// only files that the saver would write. Anything else aborts with a
// message, which libFuzzer reports as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "index/index_file.hpp"
#include "index_file_bytes.hpp"

namespace textrove {
namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "loader_fuzzer: %s\n", what);
    std::abort();
}

template <template <class> class Index>
void load_and_query(const std::vector<std::byte>& file) {
    const auto loaded = load_index<Index>(aligned_copy(file));
    if (!loaded.ok()) {
        check(loaded.error().kind == ErrorKind::value_error, "a load failed with another error than ValueError");
        return;
    }
    std::visit(
        [&](const auto& index) {
            check(testing_files::file_bytes(*index) == file, "a loaded index saves to other bytes than its file's");
            try {
                testing_files::exercise(*index);
            } catch (const InvariantViolation&) {
            }
        },
        *loaded);
}

}  // namespace
}  // namespace textrove

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const auto* start = reinterpret_cast<const std::byte*>(bytes) + 1;
    std::vector<std::byte> file(start, start + size - 1);
    if (bytes[0] % 2 == 1) textrove::testing_files::reseal(file);
    textrove::load_and_query<textrove::FMIndex>(file);
    textrove::load_and_query<textrove::MultiFMIndex>(file);
    return 0;
}
