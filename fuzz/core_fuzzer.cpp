// Differential fuzz target for the index core (libFuzzer).
//
// Each input becomes an Element width, a small alphabet of that width, a list
// of documents over it and a few patterns. The target builds an FMIndex over
// the documents joined into one text and a MultiFMIndex over the list, and
// checks every answer, orders included, against the naive reference: suffix
// arrays by sorting, occurrences by scanning. A mismatch aborts with a
// message, which libFuzzer reports as a crash and saves the input of.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <vector>

#include "index/fm_index.hpp"
#include "index/multi_fm_index.hpp"
#include "naive_reference.hpp"

namespace textrove {
namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "core_fuzzer: mismatch in %s\n", what);
    std::abort();
}

template <class T>
T unwrap(Result<T> result, const char* what) {
    if (!result.ok()) {
        std::fprintf(stderr, "core_fuzzer: %s failed: %s\n", what, result.error().message);
        std::abort();
    }
    return std::move(result).value();
}

template <class Element>
using Texts = std::vector<std::vector<Element>>;

// One alphabet value: 32-bit ones stay code points, as in a Python string.
// Wider values exceed 0x2FF only in "wide" cases, one in sixteen: the suffix
// sorter's bucket tables grow with the largest value, and large ones in every
// case would slow the fuzzer down several times.
template <class Element>
Element consume_value(FuzzedDataProvider& data, bool wide) {
    if constexpr (sizeof(Element) == 1) {
        return data.ConsumeIntegral<Element>();
    } else {
        constexpr Element largest = sizeof(Element) == 2 ? 0xFFFF : 0x10FFFF;
        return data.ConsumeIntegralInRange<Element>(0, wide ? largest : 0x2FF);
    }
}

// A string of at most `max_length` Elements, each byte picking one value of
// the alphabet.
template <class Element>
std::vector<Element> consume_text(FuzzedDataProvider& data, std::span<const Element> alphabet, std::size_t max_length) {
    std::vector<Element> text;
    for (const unsigned char byte : data.ConsumeRandomLengthString(max_length)) {
        text.push_back(alphabet[byte % alphabet.size()]);
    }
    return text;
}

// The document and offset of each position of the documents laid out one
// after another, each followed by its sentinel.
template <class Element>
std::vector<DocOffset> owners(const Texts<Element>& documents) {
    std::vector<DocOffset> owner;
    for (std::uint64_t d = 0; d < documents.size(); ++d) {
        for (std::uint64_t offset = 0; offset <= documents[d].size(); ++offset) owner.push_back({d, offset});
    }
    return owner;
}

template <class Element>
void check_fm_index(std::span<const Element> text, const Texts<Element>& patterns) {
    using Sym = Symbol<Element>;
    const FMIndex<Element> index(text);
    const std::vector<Sym> symbols = naive::concatenate<Element>(text);
    const std::vector<std::uint64_t> sa = naive::suffix_array<Element>(symbols);

    check(index.text_len() == text.size(), "FMIndex length");
    check(std::ranges::equal(unwrap(index.values(), "FMIndex values"), text), "FMIndex round trip");
    // Substrings from every seventh position, of every fifth length up to the
    // end: they start and end on both sides of the sampled positions.
    for (std::uint64_t from = 0; from <= text.size(); from += 7) {
        for (std::uint64_t to = from;; to = std::min<std::uint64_t>(to + 5, text.size())) {
            check(std::ranges::equal(unwrap(index.substring(from, to), "substring"), text.subspan(from, to - from)),
                  "FMIndex substring");
            if (to == text.size()) break;
        }
    }
    // Slices from every seventh position to either end, by steps on both
    // sides of the sampling interval.
    const auto n = static_cast<std::int64_t>(text.size());
    for (std::int64_t start = 0; start < n; start += 7) {
        for (const std::int64_t step : {-64, -32, -3, 2, 31, 33, 100}) {
            std::vector<Element> expected;
            for (std::int64_t p = start; p >= 0 && p < n; p += step) expected.push_back(text[p]);
            check(unwrap(index.slice(static_cast<std::uint64_t>(start), step, expected.size()), "slice") == expected,
                  "FMIndex slice");
        }
    }
    const std::vector<std::span<const Element>> batch(patterns.begin(), patterns.end());
    const std::vector<std::uint64_t> batch_counts = index.count_many(batch);
    const std::vector<bool> batch_found = index.contains_many(batch);
    const std::vector<std::vector<std::uint64_t>> batch_located = index.locate_many(batch);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::vector<Element>& pattern = patterns[i];
        const std::vector<Sym> anchored = naive::concatenate<Element>(pattern);
        const std::span<const Sym> unanchored(anchored.data(), pattern.size());
        std::vector<std::uint64_t> in_row_order;
        for (const std::uint64_t row : naive::rows_starting_with<Element>(symbols, sa, unanchored)) {
            in_row_order.push_back(sa[row]);
        }
        check(batch_counts[i] == in_row_order.size(), "FMIndex count_many");
        check(batch_found[i] == !in_row_order.empty(), "FMIndex contains_many");
        check(batch_located[i] == in_row_order, "FMIndex locate_many");
        check(unwrap(index.count(pattern), "count") == in_row_order.size(), "FMIndex count");
        check(unwrap(index.contains(pattern), "contains") == !in_row_order.empty(), "FMIndex contains");
        check(unwrap(index.locate(pattern), "locate") == in_row_order, "FMIndex locate");
        check(unwrap(index.starts_with(pattern), "starts_with") == naive::starts_with<Element>(text, pattern),
              "FMIndex starts_with");
        check(unwrap(index.ends_with(pattern), "ends_with") == naive::ends_with<Element>(text, pattern),
              "FMIndex ends_with");
    }
}

template <class Element>
void check_multi_fm_index(const Texts<Element>& documents, const Texts<Element>& patterns) {
    using Sym = Symbol<Element>;
    const std::vector<std::span<const Element>> views(documents.begin(), documents.end());
    const MultiFMIndex<Element> index(views);
    const std::vector<Sym> symbols = naive::concatenate<Element>(documents);
    const std::vector<std::uint64_t> sa = naive::suffix_array<Element>(symbols);
    const std::vector<DocOffset> owner = owners(documents);

    check(index.doc_count() == documents.size(), "MultiFMIndex length");
    check(unwrap(index.values(), "MultiFMIndex values") == documents, "MultiFMIndex round trip");
    for (std::uint64_t d = 0; d < documents.size(); ++d) {
        check(unwrap(index.document(d), "document") == documents[d], "MultiFMIndex document");
    }
    const std::vector<std::span<const Element>> batch(patterns.begin(), patterns.end());
    const std::vector<std::uint64_t> batch_counts = index.count_all_many(batch);
    const std::vector<bool> batch_found = index.contains_many(batch);
    const auto batch_located = index.locate_many(batch);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::vector<Element>& pattern = patterns[i];
        const std::vector<Sym> anchored = naive::concatenate<Element>(pattern);
        const std::span<const Sym> unanchored(anchored.data(), pattern.size());
        std::map<std::uint64_t, std::uint64_t> counts;
        std::map<std::uint64_t, std::vector<std::uint64_t>> offsets;
        std::vector<std::uint64_t> starting;
        const auto rows = naive::rows_starting_with<Element>(symbols, sa, unanchored);
        for (const std::uint64_t row : rows) {
            const DocOffset hit = owner[sa[row]];
            ++counts[hit.doc];
            offsets[hit.doc].push_back(hit.offset);
            if (hit.offset == 0) starting.push_back(hit.doc);
        }
        std::vector<std::uint64_t> ending;
        for (const std::uint64_t row : naive::rows_starting_with<Element>(symbols, sa, anchored)) {
            ending.push_back(owner[sa[row]].doc);
        }
        const bool contained = std::ranges::find(documents, pattern) != documents.end();

        check(batch_counts[i] == rows.size(), "MultiFMIndex count_many");
        check(batch_found[i] == contained, "MultiFMIndex contains_many");
        check(batch_located[i] == offsets, "MultiFMIndex locate_many");
        check(unwrap(index.count_all(pattern), "count_all") == rows.size(), "MultiFMIndex count_all");
        check(unwrap(index.count(pattern), "count") == counts, "MultiFMIndex count");
        check(unwrap(index.locate(pattern), "locate") == offsets, "MultiFMIndex locate");
        check(unwrap(index.contains(pattern), "contains") == contained, "MultiFMIndex contains");
        check(unwrap(index.starts_with(pattern), "starts_with") == starting, "MultiFMIndex starts_with");
        check(unwrap(index.ends_with(pattern), "ends_with") == ending, "MultiFMIndex ends_with");
    }
}

template <class Element>
void run(FuzzedDataProvider& data) {
    const bool wide = data.ConsumeIntegralInRange(0, 15) == 0;
    std::vector<Element> alphabet(data.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (Element& value : alphabet) value = consume_value<Element>(data, wide);

    Texts<Element> documents(data.ConsumeIntegralInRange<std::size_t>(0, 8));
    Texts<Element> patterns(data.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (auto& document : documents) document = consume_text<Element>(data, alphabet, 300);
    for (auto& pattern : patterns) pattern = consume_text<Element>(data, alphabet, 12);

    std::vector<Element> text;
    for (const auto& document : documents) text.insert(text.end(), document.begin(), document.end());
    // Besides the drawn patterns: the empty one (whose occurrences are every
    // row), the last document whole (a hit for contains), and the joined
    // text's two halves (for starts_with and ends_with).
    patterns.emplace_back();
    if (!documents.empty()) patterns.push_back(documents.back());
    patterns.emplace_back(text.begin(), text.begin() + text.size() / 2);
    patterns.emplace_back(text.begin() + text.size() / 2, text.end());

    check_fm_index<Element>(text, patterns);
    check_multi_fm_index(documents, patterns);
}

}  // namespace
}  // namespace textrove

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    switch (data.ConsumeIntegralInRange(0, 2)) {
        case 0:
            textrove::run<std::uint8_t>(data);
            break;
        case 1:
            textrove::run<std::uint16_t>(data);
            break;
        default:
            textrove::run<std::uint32_t>(data);
            break;
    }
    return 0;
}
