// Unicode character properties that decide how a character is written in a
// string form. Backed by range tables generated from the Unicode Character
// Database (see unicode_tables.cpp for the version); each query is a binary
// search over a few hundred ranges.
#pragma once

namespace textrove {

// Whether the character has the Grapheme_Extend property (combining marks and
// the like, which attach to the character before them).
bool is_grapheme_extend(char32_t code_point);

// False for the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, except
// the space U+0020, and for values above U+10FFFF, which are no code points.
bool is_printable(char32_t code_point);

}  // namespace textrove
