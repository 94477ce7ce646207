#!/usr/bin/env python3
"""Writes src/text/unicode_tables.cpp: the Unicode property tables behind
the escaping of characters in string forms.

Reads UnicodeData.txt and DerivedCoreProperties.txt of the Unicode Character
Database (Debian's unicode-data package installs them in /usr/share/unicode)
and emits two sorted arrays of maximal inclusive code-point ranges,
`grapheme_extend_ranges` and `not_printable_ranges`, with the binary searches
that read them. Run by hand when moving to a new Unicode version; the output
is committed.

Usage: python3 scripts/generate_unicode_tables.py [--ucd DIR] [--output FILE]
"""

import argparse
import pathlib
import re
import sys

MAX_CODE_POINT = 0x10FFFF
SPACE = 0x20
# Control, format, surrogate, private use, unassigned, and separators; the
# space is the one separator written as itself.
NOT_PRINTABLE_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"}
UNASSIGNED = "Cn"
LINE_WIDTH = 100

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_UCD = pathlib.Path("/usr/share/unicode")
DEFAULT_OUTPUT = ROOT / "src" / "text" / "unicode_tables.cpp"


def general_categories(unicode_data):
    """The general category of every code point, "Cn" where UnicodeData.txt
    lists none. A range of code points is given there as a pair of lines whose
    names end in ", First>" and ", Last>"."""
    categories = [UNASSIGNED] * (MAX_CODE_POINT + 1)
    first = None
    for line in unicode_data.read_text(encoding="utf-8").splitlines():
        fields = line.split(";")
        code_point, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first = code_point
            continue
        start = code_point
        if name.endswith(", Last>"):
            start, first = first, None
        for c in range(start, code_point + 1):
            categories[c] = category
    return categories


def property_code_points(derived_core_properties, property_name):
    """The code points having a binary property, from lines of the form
    `0300..036F    ; Grapheme_Extend # ...`."""
    code_points = set()
    for line in derived_core_properties.read_text(encoding="utf-8").splitlines():
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        range_field, name = (field.strip() for field in data.split(";"))
        if name != property_name:
            continue
        first, _, last = range_field.partition("..")
        code_points.update(range(int(first, 16), int(last or first, 16) + 1))
    return code_points


def unicode_version(derived_core_properties):
    """The version in the header line `# DerivedCoreProperties-15.0.0.txt`."""
    header = derived_core_properties.read_text(encoding="utf-8").splitlines()[0]
    match = re.fullmatch(r"# DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", header)
    if match is None:
        sys.exit(f"unexpected header in {derived_core_properties}: {header!r}")
    return match.group(1)


def maximal_ranges(code_points):
    """The sorted inclusive ranges covering exactly `code_points`, adjacent
    ones merged."""
    ranges = []
    for c in sorted(code_points):
        if ranges and ranges[-1][1] + 1 == c:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return [tuple(r) for r in ranges]


def contains(ranges, code_point):
    return any(first <= code_point <= last for first, last in ranges)


def check_known_code_points(grapheme_extend, not_printable):
    """Guards against a misread database: a few code points whose properties
    are stable across Unicode versions."""
    expectations = [
        # (code point, Grapheme_Extend, not printable, why)
        (0x0000, False, True, "Cc, first code point"),
        (0x0020, False, False, "the space, though Zs"),
        (0x0041, False, False, "Lu"),
        (0x00A0, False, True, "Zs"),
        (0x00AD, False, True, "Cf"),
        (0x0301, True, False, "Mn"),
        (0x0378, False, True, "Cn"),
        (0x200C, True, True, "Cf with Other_Grapheme_Extend"),
        (0x2028, False, True, "Zl"),
        (0x3000, False, True, "Zs"),
        (0x4E00, False, False, "Lo inside a First/Last range"),
        (0x9FFF, False, False, "Lo, end of a First/Last range"),
        (0xD800, False, True, "Cs"),
        (0xE000, False, True, "Co"),
        (0xFF9E, True, False, "Lm with Other_Grapheme_Extend"),
        (0x1F600, False, False, "So"),
        (0x10FFFF, False, True, "Cn, last code point"),
    ]
    for code_point, extend, hidden, why in expectations:
        if contains(grapheme_extend, code_point) != extend or contains(not_printable, code_point) != hidden:
            sys.exit(f"U+{code_point:04X} ({why}) has unexpected properties: database misread")


def cpp_array(name, ranges):
    entries = [f"{{0x{first:04X}, 0x{last:04X}}}," for first, last in ranges]
    lines, line = [], ""
    for entry in entries:
        if line and len(line) + 1 + len(entry) > LINE_WIDTH - 4:
            lines.append(line)
            line = ""
        line = f"{line} {entry}" if line else entry
    lines.append(line)
    body = "\n".join(f"    {line}" for line in lines)
    return f"constexpr CodePointRange {name}[] = {{\n{body}\n}};\n"


def cpp_source(version, grapheme_extend, not_printable):
    return f"""\
// Unicode {version} property tables: Grapheme_Extend, and the characters that
// are not printable (general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs,
// except U+0020). Each table is a sorted array of maximal inclusive ranges,
// searched in O(log ranges).
//
// Generated from the Unicode Character Database; do not edit. Regenerate with
//   apt-get install unicode-data
//   python3 scripts/generate_unicode_tables.py
#include "text/unicode_tables.hpp"

#include <algorithm>
#include <iterator>
#include <span>

namespace textrove {{

namespace {{

struct CodePointRange {{
    char32_t first;
    char32_t last;
}};

bool in_ranges(std::span<const CodePointRange> ranges, char32_t code_point) {{
    // The first range starting after code_point; only the one before it can
    // contain it.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                                        [](char32_t c, const CodePointRange& range) {{ return c < range.first; }});
    return after != ranges.begin() && code_point <= std::prev(after)->last;
}}

// The tables keep the generator's layout, several ranges a line.
// clang-format off
// {len(grapheme_extend)} ranges.
{cpp_array("grapheme_extend_ranges", grapheme_extend)}
// {len(not_printable)} ranges.
{cpp_array("not_printable_ranges", not_printable)}// clang-format on

}}  // namespace

bool is_grapheme_extend(char32_t code_point) {{ return in_ranges(grapheme_extend_ranges, code_point); }}

bool is_printable(char32_t code_point) {{
    return code_point <= 0x{MAX_CODE_POINT:X} && !in_ranges(not_printable_ranges, code_point);
}}

}}  // namespace textrove
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--ucd",
        type=pathlib.Path,
        default=DEFAULT_UCD,
        help=f"Unicode Character Database directory (default {DEFAULT_UCD})",
    )
    parser.add_argument(
        "--output",
        type=pathlib.Path,
        default=DEFAULT_OUTPUT,
        help="file to write (default src/text/unicode_tables.cpp)",
    )
    arguments = parser.parse_args()

    derived_core_properties = arguments.ucd / "DerivedCoreProperties.txt"
    version = unicode_version(derived_core_properties)
    categories = general_categories(arguments.ucd / "UnicodeData.txt")
    grapheme_extend = maximal_ranges(property_code_points(derived_core_properties, "Grapheme_Extend"))
    not_printable = maximal_ranges(
        c for c, category in enumerate(categories) if category in NOT_PRINTABLE_CATEGORIES and c != SPACE
    )
    check_known_code_points(grapheme_extend, not_printable)

    arguments.output.write_text(cpp_source(version, grapheme_extend, not_printable), encoding="utf-8")
    print(
        f"Unicode {version}: {len(grapheme_extend)} Grapheme_Extend ranges, "
        f"{len(not_printable)} not-printable ranges -> {arguments.output}"
    )


if __name__ == "__main__":
    main()
