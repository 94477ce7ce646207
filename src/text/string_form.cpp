#include "text/string_form.hpp"

#include "text/unicode_tables.hpp"

namespace textrove {

namespace {

void append_hex_escape(std::u32string& out, char32_t code_point) {
    constexpr char32_t digits[] = U"0123456789abcdef";
    out += U"\\u{";
    // Starts at the top nibble and drops leading zero nibbles, but never the lowest one, so at
    // least one digit is written; for U+0301 the shift stops at 8 and the digits are 301.
    int shift = 28;
    while (shift > 0 && (code_point >> shift) == 0) shift -= 4;  // no leading zeros
    for (; shift >= 0; shift -= 4) out += digits[(code_point >> shift) & 0xF];
    out += U'}';
}

}  // namespace

void append_escaped(std::u32string& out, char32_t code_point) {
    switch (code_point) {
        case U'\0':
            out += U"\\0";
            return;
        case U'\t':
            out += U"\\t";
            return;
        case U'\r':
            out += U"\\r";
            return;
        case U'\n':
            out += U"\\n";
            return;
        case U'\\':
            out += U"\\\\";
            return;
        case U'"':
            out += U"\\\"";
            return;
        default:
            break;
    }
    if (is_grapheme_extend(code_point) || !is_printable(code_point)) {
        append_hex_escape(out, code_point);
    } else {
        out += code_point;
    }
}

}  // namespace textrove
