"""Index files edited by hand, their checksums made to match: each breaks
one rule that the saver always keeps. A file that the load's checks can
refuse is refused with ValueError by every way of loading it; one that only
a walk over every row would show damaged loads, and the query that meets
the damage raises ValueError instead of answering from memory it never
wrote. Either way the message says that the file is damaged."""

import random
import struct
import sys
import zlib

import pytest

from textrove import FMIndex, MultiFMIndex

# The section tags of the file format (docs/file-format.md).
FIELDS, PACKED_INTEGERS, SYMBOL_KEYS, DOCUMENT_STARTS = 1, 3, 4, 6
SAMPLING_RATE = 32


class IndexFile:
    """A saved index's bytes, with its sections found from the table."""

    def __init__(self, data: bytes):
        self.data = bytearray(data)
        count = self.word(32)
        self.sections = []
        for i in range(count):
            offset, size, tag = struct.unpack_from("=QQI", self.data, 64 + 32 * i)
            self.sections.append((offset, size, tag))

    def word(self, at):
        return struct.unpack_from("=Q", self.data, at)[0]

    def tagged(self, tag):
        """The (offset, size) of the sections with `tag`, in file order."""
        return [(offset, size) for offset, size, t in self.sections if t == tag]

    def words(self, tag, nth=0):
        offset, size = self.tagged(tag)[nth]
        return list(struct.unpack_from(f"={size // 8}Q", self.data, offset))

    def set_words(self, tag, values, nth=0):
        offset, size = self.tagged(tag)[nth]
        struct.pack_into(f"={size // 8}Q", self.data, offset, *values)

    def packed(self, nth):
        """The values of the nth packed integer vector (the position
        samples, then the row samples, then a MultiFMIndex's documents by
        sentinel), with its width."""
        offset, _ = self.tagged(PACKED_INTEGERS)[nth]
        fields = [(o, s) for o, s, t in self.sections if t == FIELDS and o < offset][-1]
        size, width = struct.unpack_from("=QQ", self.data, fields[0])
        bits = int.from_bytes(self.data[offset : offset + self.tagged(PACKED_INTEGERS)[nth][1]], sys.byteorder)
        return [(bits >> (i * width)) & ((1 << width) - 1) for i in range(size)], width

    def set_packed(self, nth, i, value):
        offset, size = self.tagged(PACKED_INTEGERS)[nth]
        width = self.packed(nth)[1]
        bits = int.from_bytes(self.data[offset : offset + size], sys.byteorder)
        bits &= ~(((1 << width) - 1) << (i * width))
        bits |= value << (i * width)
        self.data[offset : offset + size] = bits.to_bytes(size, sys.byteorder)

    def resealed(self) -> bytes:
        """The bytes with every checksum recomputed, as a file of format
        version 1, which any textrove reads and whose checksum is zlib's
        CRC-32: the structures' checks are the same in every version."""
        data = self.data
        data[12:16] = (1).to_bytes(4, sys.byteorder)
        for i, (offset, size, _) in enumerate(self.sections):
            entry = 64 + 32 * i
            data[entry + 24 : entry + 28] = zlib.crc32(data[offset : offset + size]).to_bytes(4, sys.byteorder)
            data[entry + 28 : entry + 32] = bytes(4)
        header = zlib.crc32(bytes(data[:60]) + bytes(data[64 : 64 + 32 * len(self.sections)]))
        data[60:64] = header.to_bytes(4, sys.byteorder)
        return bytes(data)


def crafted(index, edit) -> bytes:
    file = IndexFile(index.__reduce__()[2])
    edit(file)
    return file.resealed()


def loaded_three_ways(cls, data, tmp_path):
    path = tmp_path / "crafted.trv"
    path.write_bytes(data)
    return [lambda: cls.load(path), lambda: cls.load(path, mmap=False), lambda: cls._from_bytes(data)]


def rows_of(text):
    """Each position's row: its rank among the suffixes of text + sentinel,
    the sentinel sorting first."""
    codes = [ord(c) + 1 for c in text] + [0]
    suffix_array = sorted(range(len(codes)), key=lambda i: codes[i:])
    return {position: row for row, position in enumerate(suffix_array)}


def sampled_rank(text, row):
    """The number of sampled rows before `row`: where the position sample of
    `row` stands in the row-ordered position samples."""
    length = len(text) + 1
    sampled = set(range(0, length, SAMPLING_RATE)) | {length - 1}
    rows = rows_of(text)
    return sum(1 for position in sampled if rows[position] < row)


def replace_key(old_character, new_key):
    def edit(file):
        keys = file.words(SYMBOL_KEYS)
        keys[keys.index(ord(old_character) + 1)] = new_key
        file.set_words(SYMBOL_KEYS, keys)

    return edit


def set_packed(nth, i, value):
    return lambda file: file.set_packed(nth, i, value)


def copy_first_document_of_sentinel(file):
    documents, _ = file.packed(2)
    file.set_packed(2, 1, documents[0])


LONG_TEXT = "".join(random.Random(5).choices("abcdefghijklmnop", k=100))

# Files that the load refuses: (id, index, edit, message).
REFUSED = [
    ("a leaf's key is the sentinel's", FMIndex("mississippi"), replace_key("s", 0), "two Huffman leaves"),
    ("two leaves share a key", FMIndex("mississippi"), replace_key("s", ord("i") + 1), "two Huffman leaves"),
    ("a key past the width", FMIndex("\U0010ffffab"), replace_key("a", 2**32 + 1), "outside the text's width"),
    ("a key past U+10FFFF", FMIndex("\U0010ffffab"), replace_key("\U0010ffff", 0x110002), "largest code point"),
    ("row 0 not the final sentinel's", FMIndex("mississippi"), set_packed(0, 0, 0), "final sentinel"),
    (
        "two sentinels name one document",
        MultiFMIndex(["ab", "cd", "ef"]),
        copy_first_document_of_sentinel,
        "names no document of its own",
    ),
]


@pytest.mark.parametrize(("index", "edit", "message"), [case[1:] for case in REFUSED], ids=[c[0] for c in REFUSED])
def test_files_that_break_a_checked_rule_are_refused_by_every_load(tmp_path, index, edit, message):
    data = crafted(index, edit)
    for load in loaded_three_ways(type(index), data, tmp_path):
        with pytest.raises(ValueError, match=f"^index file damaged: .*{message}"):
            load()


def moved_document_start(file):
    starts = file.words(DOCUMENT_STARTS)
    starts[1] -= 1
    file.set_words(DOCUMENT_STARTS, starts)


def row_sample_of_position_32_at_position_1(file):
    """Walk 1 reads positions 31 down to 1 from the row of position 32; from
    the row of position 1 it reads S[0] first, then the sentinel."""
    file.set_packed(1, 1, rows_of(LONG_TEXT)[1])


def row_sample_of_position_32_past_the_rows(file):
    """The largest value the width holds: 127, past the 101 rows."""
    file.set_packed(1, 1, (1 << file.packed(1)[1]) - 1)


def position_sample_of_32(value):
    def edit(file):
        row = rows_of(LONG_TEXT)[32]
        file.set_packed(0, sampled_rank(LONG_TEXT, row), value)

    return edit


def damaged_at(call):
    return pytest.param(call, id=call.__name__)


# Files that load but break a rule that only a walk over every row would
# check: (id, index, edit, calls that meet the damage).
DAMAGED_AT_QUERY = [
    (
        "a document start moved inside the documents",
        MultiFMIndex(["abc", "de", "f"]),
        moved_document_start,
        [lambda docs: docs[1], list, lambda docs: docs.locate("e")],
    ),
    (
        "a sentinel inside the text",
        FMIndex(LONG_TEXT),
        row_sample_of_position_32_at_position_1,
        [lambda fm: fm.item(), str, lambda fm: fm[0:40], lambda fm: fm[::3]],
    ),
    (
        "a row sample past the rows",
        FMIndex(LONG_TEXT),
        row_sample_of_position_32_past_the_rows,
        [lambda fm: fm.item(), str, lambda fm: fm[0:40], lambda fm: fm[::3], lambda fm: fm[5]],
    ),
    (
        "a position past the text",
        FMIndex(LONG_TEXT),
        # Samples lie inside the text, but the row of 33 is a step from that of 32.
        position_sample_of_32(len(LONG_TEXT)),
        [lambda fm: fm.locate(LONG_TEXT[33:38]), lambda fm: fm.locate(LONG_TEXT[32:38])],
    ),
    (
        "an occurrence running past the end of the text",
        FMIndex(LONG_TEXT),
        # The occurrence at 33 would start at len - 1, one short of the end.
        position_sample_of_32(len(LONG_TEXT) - 2),
        [lambda fm: fm.locate(LONG_TEXT[33:38]), lambda fm: list(fm.iter_locate(LONG_TEXT[33:38]))],
    ),
    (
        "a position at the final sentinel's",
        FMIndex(LONG_TEXT),
        # The row of position 33 is one step from that of 32.
        position_sample_of_32(len(LONG_TEXT) - 1),
        [lambda fm: fm.locate(LONG_TEXT[33:38]), lambda fm: list(fm.iter_locate(LONG_TEXT[33:38]))],
    ),
]


@pytest.mark.parametrize(
    ("index", "edit", "calls"), [case[1:] for case in DAMAGED_AT_QUERY], ids=[c[0] for c in DAMAGED_AT_QUERY]
)
def test_damage_that_only_a_query_meets_raises_value_error_there(tmp_path, index, edit, calls):
    data = crafted(index, edit)
    for load in loaded_three_ways(type(index), data, tmp_path):
        loaded = load()
        for call in calls:
            with pytest.raises(ValueError, match="^index file damaged: "):
                call(loaded)


def answers_or_damaged(call, *args):
    """call(*args), or None where it raises ValueError for a damaged file."""
    try:
        return call(*args)
    except ValueError as error:
        assert str(error).startswith("index file damaged: "), error
        return None


def assert_valid_str(text):
    """A str that Python would build from the same code points."""
    assert isinstance(text, str)
    assert text == "".join(map(chr, map(ord, text)))
    text.encode("utf-8", "surrogatepass")


def assert_sane_fm_index(fm):
    length = len(fm)
    text = answers_or_damaged(fm.item)
    if text is not None:
        assert_valid_str(text)
        assert len(text) == length
    for part in (
        answers_or_damaged(fm.__getitem__, slice(None, None, 3)),
        answers_or_damaged(fm.__getitem__, slice(1, 9)),
    ):
        if part is not None:
            assert_valid_str(part)
    for pattern in ("a", "ab", "\U0010ffff"):
        positions = answers_or_damaged(fm.locate, pattern)
        if positions is not None:
            assert all(0 <= p <= length - len(pattern) for p in positions), positions


def assert_sane_multi_fm_index(docs):
    for document in answers_or_damaged(list, docs) or []:
        assert_valid_str(document)
    documents = [answers_or_damaged(docs.__getitem__, d) for d in range(len(docs))]
    for pattern in ("a", "ab"):
        offsets = answers_or_damaged(docs.locate, pattern)
        if offsets is not None:
            assert all(0 <= d < len(docs) for d in offsets), offsets
            for d, found in offsets.items():
                if documents[d] is not None:
                    assert all(0 <= o <= len(documents[d]) for o in found), offsets


@pytest.mark.parametrize(
    "index",
    [FMIndex("abracadabra, abracadabra"), FMIndex("a\U0010ffffb" * 12), MultiFMIndex(["abcab", "", "ba", "cab"])],
    ids=["fm-8bit", "fm-32bit", "multi"],
)
def test_any_resealed_word_is_refused_or_answers_within_the_text(index):
    """Every 64-bit word of a file set to other values, the checksums made to
    match: the load refuses the file, or each query answers with valid
    strings and positions inside the text, or raises ValueError."""
    valid = index.__reduce__()[2]
    rng = random.Random(len(valid))
    for at in range(64, len(valid) - 7, 8):
        word = struct.unpack_from("=Q", valid, at)[0]
        for value in {0, 1, (word + 1) % 2**64, (word - 1) % 2**64, word ^ (1 << rng.randrange(64))}:
            file = IndexFile(valid)
            struct.pack_into("=Q", file.data, at, value)
            try:
                loaded = type(index)._from_bytes(file.resealed())
            except ValueError as error:
                assert str(error).startswith("index file damaged: "), error
                continue
            if isinstance(loaded, FMIndex):
                assert_sane_fm_index(loaded)
            else:
                assert_sane_multi_fm_index(loaded)
