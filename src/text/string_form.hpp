// The string form of a list of documents, which `str()` and `repr()` of a
// MultiFMIndex show: ["doc", "doc", ...], each document quoted and escaped
// so that control, format, separator, unassigned and surrogate code points,
// and combining marks (which would fuse with the quote or character before
// them), are written visibly. Linear in the total length of the documents.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <vector>

namespace textrove {

// Appends one code point of a document: \0 \t \r \n \\ \" for those six
// characters; \u{hex} (lowercase, no leading zeros) for a Grapheme_Extend or
// not printable character; the character itself otherwise.
void append_escaped(std::u32string& out, char32_t code_point);

// Each Element is one code point (lone surrogates included, which are written
// escaped, so the result is always valid text).
template <std::unsigned_integral Element>
std::u32string document_list_string(const std::vector<std::vector<Element>>& documents) {
    std::u32string out = U"[";
    for (std::size_t doc = 0; doc < documents.size(); ++doc) {
        if (doc != 0) out += U", ";
        out += U'"';
        for (const Element element : documents[doc]) append_escaped(out, element);
        out += U'"';
    }
    out += U']';
    return out;
}

}  // namespace textrove
