// The files a peer shares with the driver (all little-endian):
//   corpus:  the text's code units, `width` bytes each;
//   queries: uint32 count, then per pattern uint32 length and its code units;
//   answers: per pattern, for `count` one uint64; for `locate` a uint64
//            number of positions followed by the positions in ascending order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

inline std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The code units of a `width`-byte little-endian sequence, widened to Unit.
template <class Unit>
std::vector<Unit> code_units(const char* bytes, std::size_t count, unsigned width) {
    std::vector<Unit> units(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + i * width, width);
        units[i] = static_cast<Unit>(value);
    }
    return units;
}

template <class Unit>
std::vector<std::vector<Unit>> read_queries(const std::string& path, unsigned width) {
    const std::vector<char> bytes = read_file(path);
    std::size_t at = 0;
    auto next_u32 = [&] {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return value;
    };
    std::vector<std::vector<Unit>> queries(next_u32());
    for (auto& query : queries) {
        const std::uint32_t length = next_u32();
        query = code_units<Unit>(bytes.data() + at, length, width);
        at += std::size_t{length} * width;
    }
    return queries;
}

class AnswerWriter {
public:
    explicit AnswerWriter(const std::string& path) : out_(path, std::ios::binary) {
        if (!out_) throw std::runtime_error("cannot write " + path);
    }

    void value(std::uint64_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }

    void positions(std::vector<std::uint64_t> found) {
        std::sort(found.begin(), found.end());
        value(found.size());
        out_.write(reinterpret_cast<const char*>(found.data()), static_cast<std::streamsize>(found.size() * 8));
    }

private:
    std::ofstream out_;
};

}  // namespace bench
