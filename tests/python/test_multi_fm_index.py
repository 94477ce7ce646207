"""MultiFMIndex: per-document queries against brute force in all widths, the
sequences accepted as input, empty documents, the string form, copies."""

import collections
import collections.abc
import copy
import gc
import random
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from oracles import (
    THREE_DOCUMENTS,
    WIDENING_CHAR,
    WIDTHS,
    MultiModel,
    documents_of_width,
    multi_string_form,
    patterns_for,
    width_of,
)
from textrove import MultiFMIndex


def answers(mfm, pattern):
    """Every query of `mfm` for `pattern`, in comparable form."""
    return {
        "count": mfm.count(pattern),
        "count_all": mfm.count_all(pattern),
        "locate": mfm.locate(pattern),
        "iter_locate": list(mfm.iter_locate(pattern)),
        "contains": mfm.contains(pattern),
        "in": pattern in mfm,
        "startswith": mfm.startswith(pattern),
        "endswith": mfm.endswith(pattern),
    }


# The answers for a pattern that occurs nowhere.
NO_ANSWERS = {
    "count": {},
    "count_all": 0,
    "locate": {},
    "iter_locate": [],
    "contains": False,
    "in": False,
    "startswith": [],
    "endswith": [],
}


def model_answers(model, pattern):
    return {
        "count": model.count(pattern),
        "count_all": model.count_all(pattern),
        "locate": model.locate(pattern),
        "iter_locate": model.occurrences(pattern),
        "contains": model.contains(pattern),
        "in": model.contains(pattern),
        "startswith": model.startswith(pattern),
        "endswith": model.endswith(pattern),
    }


def check_against_model(mfm, documents, patterns):
    model = MultiModel(documents)
    for pattern in patterns:
        actual = answers(mfm, pattern)
        assert actual == model_answers(model, pattern), (documents, pattern)
        # Keys come in ascending document order.
        assert list(actual["count"]) == sorted(actual["count"])
        assert list(actual["locate"]) == sorted(actual["locate"])


# ----------------------------------------------------------------------------
# Worked examples


def test_three_documents(mfm):
    assert len(mfm) == 3
    assert mfm.count("abc") == {0: 4, 1: 3, 2: 3}
    assert list(mfm.count("abc")) == [0, 1, 2]
    assert mfm.count_all("abc") == 10
    located = mfm.locate("abc")
    assert located == {0: [9, 6, 3, 0], 1: [10, 2, 5], 2: [8, 0, 5]}
    assert list(located) == [0, 1, 2]
    assert mfm.startswith("abc") == [2, 0]
    assert mfm.endswith("abc") == [2, 1, 0]
    assert mfm.contains("abcabcabcabc") is True
    assert mfm.contains("abc") is False
    assert ("abc" in mfm) is False
    assert ("xxabcabcxxabc" in mfm) is True
    it = mfm.iter_locate("abc")
    assert next(it) == (2, 8) and next(it) == (1, 10)
    assert list(mfm.iter_locate("abc")) == [
        (2, 8),
        (1, 10),
        (0, 9),
        (2, 0),
        (2, 5),
        (0, 6),
        (0, 3),
        (0, 0),
        (1, 2),
        (1, 5),
    ]
    assert mfm.item() == THREE_DOCUMENTS
    assert str(mfm) == 'MultiFMIndex(["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"])'
    assert repr(mfm) == str(mfm)


def test_three_documents_other_patterns(mfm):
    assert mfm.count("ab") == {0: 4, 1: 3, 2: 4}
    assert mfm.locate("ab")[2] == [3, 8, 0, 5]
    for pattern in ("zz", "abcabcabcabcabc", "abcabcabcabcxx", "xxabcabcab", "ca" * 5):
        assert (mfm.count(pattern), mfm.count_all(pattern), mfm.locate(pattern)) == ({}, 0, {})
        assert (mfm.contains(pattern), mfm.startswith(pattern), mfm.endswith(pattern)) == (False, [], [])
    # No occurrence spans two documents: "xxabcabcab" would span documents 1 and 2.
    assert mfm.count("cabc") == {0: 3, 1: 1, 2: 1}


def test_three_documents_empty_pattern(mfm):
    total = sum(map(len, THREE_DOCUMENTS)) + 3
    assert mfm.count_all("") == total == 39
    assert mfm.count("") == {d: len(doc) + 1 for d, doc in enumerate(THREE_DOCUMENTS)}
    assert {d: sorted(offsets) for d, offsets in mfm.locate("").items()} == {
        d: list(range(len(doc) + 1)) for d, doc in enumerate(THREE_DOCUMENTS)
    }
    assert mfm.startswith("") == [2, 0, 1]
    assert mfm.endswith("") == [2, 1, 0]
    assert mfm.contains("") is False and ("" in mfm) is False
    assert len(list(mfm.iter_locate(""))) == 39
    check_against_model(mfm, THREE_DOCUMENTS, [""])


def test_overlapping_occurrences_and_an_empty_document():
    mfm = MultiFMIndex(["aaa", "", "ba"])
    assert mfm.count("aa") == {0: 2}
    assert mfm.locate("aa") == {0: [1, 0]}
    assert mfm.count("a") == {0: 3, 2: 1}
    assert mfm.startswith("a") == [0]
    assert mfm.endswith("a") == [2, 0]
    assert mfm.contains("ba") is True and mfm.contains("b") is False
    assert mfm.contains("") is True
    check_against_model(mfm, ["aaa", "", "ba"], ["", "a", "aa", "aaa", "b", "ba", "ab"])


def test_empty_documents_keep_their_index():
    mfm = MultiFMIndex(["a", "", "a"])
    assert mfm.count("a") == {0: 1, 2: 1}
    assert mfm.item() == ["a", "", "a"]
    assert mfm.contains("") is True
    assert str(mfm) == 'MultiFMIndex(["a", "", "a"])'
    assert len(mfm) == 3
    mfm = MultiFMIndex(["", "a", ""])
    assert list(mfm.iter_locate("")) == [(2, 0), (1, 1), (0, 0), (1, 0)]
    assert mfm.item() == ["", "a", ""]
    only_empty = MultiFMIndex(["", "", ""])
    assert only_empty.item() == ["", "", ""] and len(only_empty) == 3
    assert only_empty.count("") == {0: 1, 1: 1, 2: 1} and only_empty.contains("")
    assert only_empty.count("a") == {} and only_empty.startswith("a") == []
    check_against_model(only_empty, ["", "", ""], ["", "a"])


def test_empty_list():
    mfm = MultiFMIndex([])
    assert len(mfm) == 0
    assert mfm.item() == []
    assert str(mfm) == "MultiFMIndex([])" and repr(mfm) == "MultiFMIndex([])"
    for pattern in ("", "a", "\u0100"):
        assert mfm.count(pattern) == {} and mfm.count_all(pattern) == 0 and mfm.locate(pattern) == {}
        assert mfm.contains(pattern) is False and (pattern in mfm) is False
        assert mfm.startswith(pattern) == [] and mfm.endswith(pattern) == []
        assert list(mfm.iter_locate(pattern)) == []
    assert copy.deepcopy(mfm).item() == []


def test_result_types(mfm):
    count = mfm.count("abc")
    assert type(count) is dict and all(type(k) is int and type(v) is int for k, v in count.items())
    located = mfm.locate("abc")
    assert type(located) is dict and all(type(v) is list for v in located.values())
    assert type(mfm.count_all("abc")) is int and type(mfm.contains("abc")) is bool
    assert type(mfm.startswith("abc")) is list and type(mfm.item()) is list
    assert mfm.locate("abc") is not mfm.locate("abc")


# ----------------------------------------------------------------------------
# Input sequences


class DocumentSequence(collections.abc.Sequence):
    def __init__(self, items):
        self._items = list(items)

    def __len__(self):
        return len(self._items)

    def __getitem__(self, i):
        return self._items[i]


class DocumentList(list):
    pass


class Text(str):
    pass


@pytest.mark.parametrize(
    "make",
    [
        list,
        tuple,
        DocumentList,
        DocumentSequence,
        collections.UserList,
        lambda docs: collections.deque(docs),
        lambda docs: [Text(d) for d in docs],
    ],
    ids=["list", "tuple", "list-subclass", "abc-Sequence", "UserList", "deque", "str-subclass-items"],
)
def test_sequences_accepted(make):
    data = make(THREE_DOCUMENTS)
    if not isinstance(data, (list, tuple)):
        assert isinstance(data, collections.abc.Sequence)
    mfm = MultiFMIndex(data)
    assert mfm.item() == THREE_DOCUMENTS
    assert all(type(doc) is str for doc in mfm.item())
    assert mfm.locate("abc") == {0: [9, 6, 3, 0], 1: [10, 2, 5], 2: [8, 0, 5]}


def test_str_is_a_sequence_of_characters():
    mfm = MultiFMIndex("abc")
    assert mfm.item() == ["a", "b", "c"] and len(mfm) == 3
    assert mfm.contains("b") and mfm.count("b") == {1: 1}
    wide = MultiFMIndex("a\U0001f600\ud800")
    assert wide.item() == ["a", "\U0001f600", "\ud800"]


@pytest.mark.parametrize(
    "data, type_name",
    [
        ((doc for doc in THREE_DOCUMENTS), "generator"),
        (set(THREE_DOCUMENTS), "set"),
        (frozenset(THREE_DOCUMENTS), "frozenset"),
        (dict.fromkeys(THREE_DOCUMENTS), "dict"),
        (iter(THREE_DOCUMENTS), "list_iterator"),
        (collections.OrderedDict.fromkeys(THREE_DOCUMENTS).keys(), "odict_keys"),
        (42, "int"),
    ],
    ids=["generator", "set", "frozenset", "dict", "iterator", "dict-keys", "int"],
)
def test_non_sequences_rejected(data, type_name):
    with pytest.raises(TypeError) as info:
        MultiFMIndex(data)
    assert str(info.value) == f"MultiFMIndex() argument 'data' must be Sequence, not {type_name}"


@pytest.mark.parametrize(
    "data",
    [b"abc", bytearray(b"abc"), ["a", 1, "b"], ["a", b"b"], ("a", None), [["a"]], range(3), DocumentSequence(["a", 2])],
    ids=["bytes", "bytearray", "int-item", "bytes-item", "None-item", "list-item", "range", "abc-Sequence"],
)
def test_non_string_items_rejected(data):
    with pytest.raises(TypeError) as info:
        MultiFMIndex(data)
    assert str(info.value) == "All elements in the sequence must be strings."


def test_iteration_errors_propagate_unchanged():
    failure = ValueError("document 2 is unreadable")

    class Failing(collections.abc.Sequence):
        def __len__(self):
            return 4

        def __getitem__(self, i):
            if i == 2:
                raise failure
            if i >= 4:
                raise IndexError(i)
            return "doc"

    with pytest.raises(ValueError) as info:
        MultiFMIndex(Failing())
    assert info.value is failure

    class FailingList(list):
        def __iter__(self):
            yield "a"
            raise KeyError("midway")

    with pytest.raises(KeyError, match="midway"):
        MultiFMIndex(FailingList(["a", "b"]))


def test_sequence_ending_by_index_error_is_used_in_full():
    class Lengthless(collections.abc.Sequence):
        def __len__(self):
            return 99  # iteration follows __getitem__ up to IndexError

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError(i)
            return "ab"[i]

    assert MultiFMIndex(Lengthless()).item() == ["a", "b"]


def test_failing_sequence_check_is_reported_as_unraisable(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)

    class Opaque:
        @property
        def __class__(self):
            raise RuntimeError("no class today")

    with pytest.raises(TypeError) as info:
        MultiFMIndex(Opaque())
    assert str(info.value) == "MultiFMIndex() argument 'data' must be Sequence, not Opaque"
    assert len(reported) == 1
    assert isinstance(reported[0].exc_value, RuntimeError)


def test_later_changes_to_the_input_do_not_matter():
    data = ["abc", "bcd"]
    mfm = MultiFMIndex(data)
    data[0] = "zzz"
    data.append("abc")
    del data[1]
    assert mfm.item() == ["abc", "bcd"]
    assert mfm.count("bc") == {0: 1, 1: 1}


# ----------------------------------------------------------------------------
# Widths


def test_mixed_widths_give_a_32_bit_index_with_exact_round_trip():
    docs = ["abc", "caf\xe9", "x\U0001f600y", "\u0100\ud800", ""]
    mfm = MultiFMIndex(docs)
    assert mfm.item() == docs
    assert [list(map(ord, d)) for d in mfm.item()] == [list(map(ord, d)) for d in docs]
    assert mfm.count("a") == {0: 1, 1: 1}
    assert mfm.locate("\xe9") == {1: [3]}
    assert mfm.locate("\U0001f600") == {2: [1]}
    assert mfm.locate("\ud800") == {3: [1]}
    assert mfm.contains("caf\xe9") and mfm.contains("") and not mfm.contains("caf")
    check_against_model(mfm, docs, ["", "a", "c", "\u0100", "\ud800", "\U0001f600y", "zz"])


@pytest.mark.parametrize(
    "docs, pattern",
    [
        (["abc", "\xe9t\xe9"], "\u0100"),
        (["abc", "\xe9t\xe9"], "a\U0001f600"),
        (["a\u0100", "b"], "\U0001f600"),
        (["\ud83d\ude00"], "\U0001f600"),
    ],
)
def test_wider_pattern_gives_empty_results(docs, pattern):
    mfm = MultiFMIndex(docs)
    assert answers(mfm, pattern) == NO_ANSWERS


@pytest.mark.parametrize("pattern_width", WIDTHS)
@pytest.mark.parametrize("docs_width", WIDTHS)
def test_pattern_longer_than_every_document_finds_nothing(docs_width, pattern_width):
    docs = ["ab", "", "b" + WIDENING_CHAR[docs_width] + "a", "ba"]
    mfm = MultiFMIndex(docs)
    widening = WIDENING_CHAR[pattern_width]
    candidates = [widening + "aba", "ab" * 50_000 + widening, docs[2] + widening, widening + docs[2], "".join(docs)]
    patterns = [pattern for pattern in candidates if width_of(pattern) == pattern_width]
    assert len(patterns) >= 2
    for pattern in patterns:
        assert len(pattern) > max(map(len, docs))
        assert answers(mfm, pattern) == NO_ANSWERS
    # A pattern exactly as long as the longest document still reaches the index.
    check_against_model(mfm, docs, [docs[2], "", "a"])
    assert mfm.contains(docs[2])


def test_narrower_pattern_finds_matches_in_wider_index():
    docs = ["ab\u0100ab", "\u0100", "b"]
    mfm = MultiFMIndex(docs)
    assert mfm.locate("ab") == {0: [3, 0]}
    assert mfm.contains("b") and mfm.endswith("b") == [2, 0]
    check_against_model(mfm, docs, ["a", "b", "ab", "b\u0100"])


# ----------------------------------------------------------------------------
# String form


@pytest.mark.parametrize(
    "document, shown",
    [
        ('say "hi"', 'say \\"hi\\"'),
        ("back\\slash", "back\\\\slash"),
        ("line\nfeed", "line\\nfeed"),
        ("tab\there", "tab\\there"),
        ("cr\rhere", "cr\\rhere"),
        ("nul\x00", "nul\\0"),
        ("it's", "it's"),
        ("soft\u00adhyphen", "soft\\u{ad}hyphen"),
        ("e\u0301", "e\\u{301}"),
        ("lone \ud800", "lone \\u{d800}"),
        ("\udc00\udfff", "\\u{dc00}\\u{dfff}"),
        ("esc\x1b del\x7f", "esc\\u{1b} del\\u{7f}"),
        ("nbsp\u00a0", "nbsp\\u{a0}"),
        ("line\u2028para\u2029", "line\\u{2028}para\\u{2029}"),
        ("zwj\u200d", "zwj\\u{200d}"),
        ("private\ue000", "private\\u{e000}"),
        ("unassigned\u0378", "unassigned\\u{378}"),
        ("nonchar\U0010ffff", "nonchar\\u{10ffff}"),
        ("halfwidth\uff9e", "halfwidth\\u{ff9e}"),
        ("caf\xe9 \u0100 \U0001f600 \u4e2d", "caf\xe9 \u0100 \U0001f600 \u4e2d"),
        ("", ""),
        (" ", " "),
    ],
    ids=[
        "quote",
        "backslash",
        "line-feed",
        "tab",
        "carriage-return",
        "nul",
        "apostrophe",
        "soft-hyphen",
        "combining-acute",
        "lone-high-surrogate",
        "lone-low-surrogates",
        "controls",
        "no-break-space",
        "line-paragraph-separators",
        "zero-width-joiner",
        "private-use",
        "unassigned",
        "noncharacter",
        "grapheme-extend-letter",
        "printable",
        "empty",
        "space",
    ],
)
def test_string_form_escapes(document, shown):
    mfm = MultiFMIndex([document])
    assert str(mfm) == f'MultiFMIndex(["{shown}"])'
    assert repr(mfm) == str(mfm)
    assert mfm.item() == [document]


def test_string_form_of_several_documents():
    mfm = MultiFMIndex(["a", "", 'b"', "\ud800\U0001f600"])
    assert str(mfm) == 'MultiFMIndex(["a", "", "b\\"", "\\u{d800}\U0001f600"])'


# ----------------------------------------------------------------------------
# Copies


@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
def test_copies_answer_identically_and_outlive_the_original(make_copy):
    original = MultiFMIndex(THREE_DOCUMENTS)
    duplicate = make_copy(original)
    assert duplicate is not original and type(duplicate) is MultiFMIndex
    patterns = ["", "abc", "ab", "x", "zz", "\u0100"]
    expected = {p: answers(original, p) for p in patterns}
    del original
    gc.collect()
    for p in patterns:
        assert answers(duplicate, p) == expected[p]
    assert duplicate.item() == THREE_DOCUMENTS and len(duplicate) == 3
    assert str(duplicate) == 'MultiFMIndex(["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"])'


# ----------------------------------------------------------------------------
# Larger inputs and the property test


@pytest.mark.parametrize("doc_count, doc_length", [(1, 70), (40, 0), (40, 1), (33, 3), (10, 40), (100, 7)])
def test_many_documents_across_sample_rows(doc_count, doc_length):
    """Enough rows for several suffix-array samples, with document starts
    landing on and off the sampled rows."""
    rng = random.Random(doc_count * 1000 + doc_length)
    docs = ["".join(rng.choices("ab\x00", k=rng.randint(0, doc_length))) for _ in range(doc_count)]
    mfm = MultiFMIndex(docs)
    assert mfm.item() == docs and len(mfm) == doc_count
    patterns = ["", "a", "b", "\x00", "ab", "ba", "aab", "\x00a"] + [d for d in docs[:3] if d]
    check_against_model(mfm, docs, patterns)


@pytest.mark.parametrize("top", [0x100, 0x10000, 0x110000], ids=["8bit", "16bit", "32bit"])
def test_large_alphabets_spread_over_the_code_space(top):
    rng = random.Random(top)
    pool = [chr(rng.randrange(top)) for _ in range(200)] + [chr(top - 1), "\x00"]
    docs = ["".join(rng.choices(pool[: rng.choice((3, 200))], k=rng.randint(0, 30))) for _ in range(60)]
    mfm = MultiFMIndex(docs)
    assert mfm.item() == docs
    patterns = ["", "\x00", pool[0], chr(top - 1)] + [d[i : i + 2] for d in docs[:20] for i in range(0, len(d), 9)]
    check_against_model(mfm, docs, patterns + docs[:5])


@pytest.mark.parametrize("width", WIDTHS)
@settings(max_examples=100, deadline=None)
@given(data=st.data())
def test_queries_match_brute_force(width, data):
    docs = data.draw(documents_of_width(width))
    if docs:
        assert max(map(width_of, docs)) == width
    mfm = MultiFMIndex(docs)
    assert len(mfm) == len(docs)
    assert mfm.item() == docs
    assert str(mfm) == multi_string_form(docs)
    joined = "\x00".join(docs)  # substrings of it: hits, and misses across a boundary
    patterns = data.draw(st.lists(patterns_for(joined), min_size=1, max_size=5))
    check_against_model(mfm, docs, patterns + docs[:2])
    # iter_locate collected per document gives locate's lists, order included.
    for pattern in patterns:
        per_document = {}
        for d, offset in mfm.iter_locate(pattern):
            per_document.setdefault(d, []).append(offset)
        assert per_document == mfm.locate(pattern)
