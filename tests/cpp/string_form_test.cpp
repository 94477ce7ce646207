/*
 * Checks that document_list_string renders a list of documents as a bracketed, comma-separated
 * list of double-quoted strings with the escapes the table expects. Each case holds its documents
 * as 32-bit code points. in_width narrows them to each tested Element width, and the typed test
 * compares the output at every width the case fits.
 */
#include "text/string_form.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace textrove {
namespace {

using namespace std::string_literals;

struct StringFormCase {
    // Used only as the SCOPED_TRACE label, so a failure names its case.
    const char* name;
    // Kept as full code points so one table serves all widths; in_width narrows them per width.
    std::vector<std::u32string> documents;
    std::u32string expected;
};

// Expected forms are raw literals, so a backslash in them is one backslash of
// the output. Each case runs at every width whose Element holds all its code
// points: a lone surrogate as a 16- and a 32-bit document, U+00AD as all three.
const StringFormCase cases[] = {
    {"no documents", {}, U"[]"},
    {"one empty document", {U""}, UR"([""])"},
    {"empty documents between others", {U"", U"a", U""}, UR"(["", "a", ""])"},
    {"three documents",
     {U"abcabcabcabc", U"xxabcabcxxabc", U"abcababcabc"},
     UR"(["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"])"},
    {"null", {U"a\0b"s}, UR"(["a\0b"])"},
    {"tab", {U"a\tb"}, UR"(["a\tb"])"},
    {"carriage return", {U"a\rb"}, UR"(["a\rb"])"},
    {"line feed", {U"a\nb"}, UR"(["a\nb"])"},
    {"backslash", {U"a\\b"}, UR"(["a\\b"])"},
    {"double quote", {U"say \"hi\""}, UR"(["say \"hi\""])"},
    {"apostrophe and space as themselves", {U"it's ok"}, UR"(["it's ok"])"},
    {"other control, one hex digit", {U"\x01"}, UR"(["\u{1}"])"},
    {"delete", {U"\x7F"}, UR"(["\u{7f}"])"},
    {"next line (Cc)", {U"\u0085"}, UR"(["\u{85}"])"},
    {"no-break space (Zs)", {U"\u00A0"}, UR"(["\u{a0}"])"},
    {"soft hyphen (Cf)", {U"\u00AD"}, UR"(["\u{ad}"])"},
    {"Latin-1 letter as itself", {U"caf\u00E9"}, UR"(["café"])"},
    {"combining mark (Mn, Grapheme_Extend)", {U"e\u0301"}, UR"(["e\u{301}"])"},
    {"unassigned between assigned neighbours", {U"\u0377\u0378\u0379\u037A"}, UR"(["ͷ\u{378}\u{379}ͺ"])"},
    {"line and paragraph separators", {U"\u2028\u2029"}, UR"(["\u{2028}\u{2029}"])"},
    {"ideographic space (Zs)", {U"\u3000"}, UR"(["\u{3000}"])"},
    {"CJK ideographs as themselves", {U"\u4E2D\u6587"}, UR"(["中文"])"},
    {"lone surrogates, one per code unit", {{0xD83D, 0xDE00, U'x', 0xDFFF}}, UR"(["\u{d83d}\u{de00}x\u{dfff}"])"},
    {"private use (Co)", {U"\uE000"}, UR"(["\u{e000}"])"},
    {"halfwidth voiced mark (Lm, Grapheme_Extend)", {U"\uFF9E"}, UR"(["\u{ff9e}"])"},
    {"noncharacter (Cn)", {U"\uFFFF"}, UR"(["\u{ffff}"])"},
    {"astral emoji as itself", {U"\U0001F600"}, UR"(["😀"])"},
    {"tag character (Cf)", {U"\U000E0001"}, UR"(["\u{e0001}"])"},
    {"last code point (Cn)", {U"\U0010FFFF"}, UR"(["\u{10ffff}"])"},
    {"beyond the last code point", {{0x110000}}, UR"(["\u{110000}"])"},
};

// The documents in Element width, or nothing if a code point does not fit.
template <class Element>
std::optional<std::vector<std::vector<Element>>> in_width(const std::vector<std::u32string>& documents) {
    std::vector<std::vector<Element>> result;
    for (const std::u32string& document : documents) {
        // The vector for a document is added before its code points are read, so an empty document
        // still yields an empty inner vector; {U""} gives one, which renders as [""].
        std::vector<Element>& elements = result.emplace_back();
        for (const char32_t code_point : document) {
            // One code point too wide drops the whole case at this width. U+00E9 (233) fits
            // uint8_t, but U+0301 (769) does not, so the combining-mark case runs only at 16 and
            // 32 bits.
            if (code_point > std::numeric_limits<Element>::max()) return std::nullopt;
            elements.push_back(static_cast<Element>(code_point));
        }
    }
    return result;
}

template <class Element>
class StringFormTest : public ::testing::Test {};

using ElementTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(StringFormTest, ElementTypes);

TYPED_TEST(StringFormTest, DocumentListString) {
    for (const StringFormCase& c : cases) {
        const auto documents = in_width<TypeParam>(c.documents);
        // A case that does not fit is skipped silently rather than failed. The trace comes after
        // the skip, so it is set only for cases that actually run.
        if (!documents) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document_list_string(*documents), c.expected);
    }
}

}  // namespace
}  // namespace textrove
