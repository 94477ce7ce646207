"""FMIndex: queries against brute force in all three string widths, the
boundaries of the suffix sorting and sampling, the exact round trip of the
indexed string, copies, and the interpreter lock during construction."""

import copy
import gc
import itertools
import random
import threading

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from oracles import ALPHABETS, WIDENING_CHAR, WIDTHS, find_all, in_suffix_order, patterns_for, text_of_width, width_of
from textrove import FMIndex, MultiFMIndex


def check_against_oracle(fm, text, pattern):
    """Every query of `fm` for `pattern` answers as brute force on `text`."""
    expected = in_suffix_order(text, find_all(text, pattern))
    located = fm.locate(pattern)
    assert located == expected, (text, pattern)
    assert list(fm.iter_locate(pattern)) == located
    assert fm.count(pattern) == len(expected)
    assert fm.contains(pattern) is (pattern in text)
    assert (pattern in fm) is (pattern in text)
    assert fm.startswith(pattern) is text.startswith(pattern)
    assert fm.endswith(pattern) is text.endswith(pattern)


# ----------------------------------------------------------------------------
# Worked examples


def test_mississippi(fm):
    assert fm.count("issi") == 2
    assert fm.locate("issi") == [4, 1]
    assert list(fm.iter_locate("issi")) == [4, 1]
    assert fm.contains("issi") is True
    assert ("issi" in fm) is True
    assert fm.startswith("mi") is True
    assert fm.endswith("pi") is True
    assert fm.endswith("ip") is False
    assert fm.startswith("is") is False
    assert fm.item() == "mississippi"
    assert len(fm) == 11
    assert str(fm) == 'FMIndex("mississippi")'
    assert repr(fm) == 'FMIndex("mississippi")'
    assert fm.count("s") == 4 and fm.locate("s") == [6, 3, 5, 2]
    assert fm.count("x") == 0 and fm.locate("x") == [] and not fm.contains("x")
    assert fm.locate("mississippi") == [0]
    assert fm.count("mississippis") == 0
    assert fm.locate("") == [11, 10, 7, 4, 1, 0, 9, 8, 6, 3, 5, 2]


def test_result_types(fm):
    assert type(fm.count("s")) is int
    assert type(fm.locate("s")) is list and all(type(p) is int for p in fm.locate("s"))
    for name in ("contains", "startswith", "endswith"):
        assert getattr(fm, name)("s") in (True, False) and type(getattr(fm, name)("s")) is bool
    assert type(fm.item()) is str
    assert type(len(fm)) is int
    # Each call builds a new list.
    assert fm.locate("s") is not fm.locate("s")


@pytest.mark.parametrize("text", ["mississippi", "a", "aaaa", "ab\u0100ba", "\U0001f600x\U0001f600"])
def test_empty_pattern(text):
    fm = FMIndex(text)
    assert fm.count("") == len(text) + 1
    assert fm.contains("") and "" in fm and fm.startswith("") and fm.endswith("")
    located = fm.locate("")
    assert located[0] == len(text)
    assert sorted(located) == list(range(len(text) + 1))
    assert located == in_suffix_order(text, list(range(len(text) + 1)))
    assert list(fm.iter_locate("")) == located


def test_empty_text():
    fm = FMIndex("")
    assert len(fm) == 0
    assert fm.item() == ""
    assert str(fm) == 'FMIndex("")' and len(str(fm)) == 11
    assert fm.count("") == 1 and fm.locate("") == [0] and list(fm.iter_locate("")) == [0]
    assert fm.contains("") and fm.startswith("") and fm.endswith("")
    for pattern in ("a", "\u0100", "\U0001f600", "\x00"):
        assert fm.count(pattern) == 0 and fm.locate(pattern) == []
        assert not fm.contains(pattern) and not fm.startswith(pattern) and not fm.endswith(pattern)
        assert list(fm.iter_locate(pattern)) == []


@pytest.mark.parametrize(
    "text",
    ["\x00", "\x00\x00\x00", "a\x00b\x00", "\x00\u0100\x00", "\x00\U0001f600\x00\x00"],
    ids=["nul", "nul-run", "8bit", "16bit", "32bit"],
)
def test_nul_is_an_ordinary_character(text):
    fm = FMIndex(text)
    assert fm.item() == text and len(fm) == len(text)
    for pattern in ("\x00", "\x00\x00", "\x00\x00\x00\x00", text, text + "\x00", "\x00" + text):
        check_against_oracle(fm, text, pattern)


@pytest.mark.parametrize(
    "text",
    [
        "".join(map(chr, range(256))) * 2,
        "\uffff\u0000\ufffe\uffff\u0100",
        "\U0010ffff\x00\U0010ffff\U00010000",
        "\udbff\udfff\ud800\udc00",
    ],
    ids=["all-8bit-values", "16bit-extremes", "32bit-extremes", "surrogate-values"],
)
def test_extreme_character_values(text):
    fm = FMIndex(text)
    assert fm.item() == text
    for pattern in {text[i : i + k] for i in range(0, len(text), 7) for k in (1, 2, 3)} | {text[-2:], text[:2]}:
        check_against_oracle(fm, text, pattern)


# ----------------------------------------------------------------------------
# Widths of the text and of the pattern


@pytest.mark.parametrize("width", WIDTHS)
def test_each_width_indexes_exactly(width):
    rng = random.Random(width)
    text = "".join(rng.choices(ALPHABETS[width], k=300))
    assert width_of(text) == width
    fm = FMIndex(text)
    assert len(fm) == 300 and fm.item() == text
    for pattern in list(ALPHABETS[width]) + [text[i : i + 3] for i in range(0, 300, 29)] + [text]:
        check_against_oracle(fm, text, pattern)


@pytest.mark.parametrize(
    "text, pattern",
    [
        ("abc", "\u0100"),
        ("abc", "a\u0100"),
        ("abc", "\U0001f600"),
        ("abc\xff", "\xff\u0100"),
        ("ab\u0100", "\U0001f600"),
        ("ab\u0100", "a\U0001f600"),
        ("\ud83d\ude00", "\U0001f600"),  # two code points do not match the one they would encode in UTF-16
    ],
)
def test_wider_pattern_finds_nothing(text, pattern):
    fm = FMIndex(text)
    assert fm.count(pattern) == 0
    assert fm.locate(pattern) == []
    assert list(fm.iter_locate(pattern)) == []
    assert fm.contains(pattern) is False and (pattern in fm) is False
    assert fm.startswith(pattern) is False and fm.endswith(pattern) is False


@pytest.mark.parametrize(
    "text, pattern",
    [
        ("xab\u0100ab", "ab"),
        ("\u0100\xe9\u0100\xe9", "\xe9"),
        ("\x00\u0100\x00", "\x00"),
        ("ab\U0001f600ab", "ab"),
        ("\u0100\U0001f600\u0100", "\u0100"),
        ("\xff\U0001f600\xff\xff", "\xff\xff"),
    ],
)
def test_narrower_pattern_is_widened(text, pattern):
    assert width_of(pattern) < width_of(text)
    fm = FMIndex(text)
    assert fm.count(pattern) > 0
    check_against_oracle(fm, text, pattern)


@pytest.mark.parametrize("pattern_width", WIDTHS)
@pytest.mark.parametrize("text_width", WIDTHS)
def test_pattern_longer_than_the_text_finds_nothing(text_width, pattern_width):
    text = "ab" + WIDENING_CHAR[text_width] + "ba"
    fm = FMIndex(text)
    widening = WIDENING_CHAR[pattern_width]
    candidates = [widening + "a" * len(text), "ab" * 50_000 + widening, text + widening, widening + text]
    patterns = [pattern for pattern in candidates if width_of(pattern) == pattern_width]
    assert len(patterns) >= 2
    for pattern in patterns:
        assert len(pattern) > len(text)
        assert fm.count(pattern) == 0 and fm.locate(pattern) == [] and list(fm.iter_locate(pattern)) == []
        assert not fm.contains(pattern) and pattern not in fm
        assert not fm.startswith(pattern) and not fm.endswith(pattern)
    # A pattern exactly as long as the text still reaches the index.
    check_against_oracle(fm, text, text)


# ----------------------------------------------------------------------------
# Lengths around the suffix sorting methods and the sample rate


SORTING_BOUNDARIES = [0, 1, 2, 3, 4, 8, 9, 10, 11, 38, 39, 40, 41]
SAMPLING_BOUNDARIES = [31, 32, 33, 63, 64, 65, 96, 97, 1000]


@pytest.mark.parametrize("length", SORTING_BOUNDARIES + SAMPLING_BOUNDARIES)
@pytest.mark.parametrize(
    "alphabet", ["a", "ab", "abcd\x00", ALPHABETS[16], ALPHABETS[32]], ids=["unary", "binary", "nul", "16bit", "32bit"]
)
def test_lengths_around_boundaries(length, alphabet):
    rng = random.Random(ascii((length, alphabet)))
    text = "".join(rng.choices(alphabet, k=length))
    fm = FMIndex(text)
    assert len(fm) == length and fm.item() == text
    patterns = {"", *alphabet, alphabet[0] * 2, alphabet[:2], text}
    patterns |= {text[i : i + k] for i in rng.sample(range(length + 1), min(length + 1, 5)) for k in (1, 2, 5)}
    for pattern in patterns:
        check_against_oracle(fm, text, pattern)


@pytest.mark.parametrize("length", [31, 32, 33, 64, 65, 200])
def test_runs_of_one_character(length):
    """A run of one character: every position is an occurrence of every
    shorter run, in descending position order."""
    text = "a" * length
    fm = FMIndex(text)
    for k in (1, 2, length - 1, length):
        assert fm.locate("a" * k) == list(range(length - k, -1, -1))
        assert list(fm.iter_locate("a" * k)) == fm.locate("a" * k)
    assert fm.locate("") == list(range(length, -1, -1))


@pytest.mark.parametrize("width, top", [(8, 0x100), (16, 0x10000), (32, 0x110000)], ids=["8bit", "16bit", "32bit"])
@pytest.mark.parametrize("distinct", [3, 300])
def test_large_alphabets_spread_over_the_code_space(width, top, distinct):
    """Characters drawn from the whole range of the width, so the index
    meets high bits and large gaps between its character values."""
    rng = random.Random(width * 1000 + distinct)
    pool = [chr(rng.randrange(top)) for _ in range(distinct)] + [chr(top - 1)]
    text = "".join(rng.choices(pool, k=1500))
    assert width_of(text) == width
    fm = FMIndex(text)
    assert fm.item() == text
    patterns = {"", pool[0], pool[-1], chr(top - 2), text[-3:]} | {
        text[i : i + k] for i in range(0, 1500, 97) for k in (1, 2, 3)
    }
    for pattern in patterns:
        check_against_oracle(fm, text, pattern)


def test_periodic_text_with_long_walks():
    """A periodic text, where many rows are far from a sampled row."""
    text = "abaababaabaab" * 97
    fm = FMIndex(text)
    for pattern in ("a", "ab", "aba", "abaab", "baab" * 3, text[:50]):
        check_against_oracle(fm, text, pattern)


# ----------------------------------------------------------------------------
# Property: all queries agree with brute force


@pytest.mark.parametrize("width", WIDTHS)
@settings(max_examples=120, deadline=None)
@given(data=st.data())
def test_queries_match_brute_force(width, data):
    text = data.draw(text_of_width(width))
    assert width_of(text) == width
    fm = FMIndex(text)
    assert len(fm) == len(text)
    assert fm.item() == text
    assert str(fm) == 'FMIndex("' + text + '")'
    for pattern in data.draw(st.lists(patterns_for(text), min_size=1, max_size=6)):
        check_against_oracle(fm, text, pattern)


# ----------------------------------------------------------------------------
# Round trip of the indexed string


ROUND_TRIP_TEXTS = {
    "latin1": "caf\xe9 na\xefve \xff",
    "lone-high-16": "a\ud800b",
    "lone-low-16": "\udc00",
    "pair-as-two-16": "x\ud83d\ude00y",
    "reversed-pair-16": "\ude00\ud83d",
    "lone-high-32": "\U0001f600\ud800",
    "lone-low-before-astral-32": "\udc00\U0001f600",
    "pair-as-two-32": "\ud83d\ude00\U0001f600",
    "surrogate-values-only": "\ud800\udbff\udc00\udfff",
    "quotes": "say \"hi\" 'there'",
    "backslashes": "C:\\path\\to\\",
    "newlines": "line1\nline2\r\n\tend\n",
    "controls": "\x00\x01\x1b\x7f\x85",
    "format-and-marks": "\u00ad e\u0301 \u200d",
    "noncharacters": "\ufffe\uffff\U0010ffff",
    "emoji-sequence": "\U0001f469\u200d\U0001f4bb",
}


@pytest.mark.parametrize("text", list(ROUND_TRIP_TEXTS.values()), ids=list(ROUND_TRIP_TEXTS))
def test_round_trip_is_exact(text):
    fm = FMIndex(text)
    assert fm.item() == text
    assert [ord(c) for c in fm.item()] == [ord(c) for c in text]
    assert len(fm) == len(text)
    assert str(fm) == 'FMIndex("' + text + '")'
    assert repr(fm) == str(fm)
    # The index keeps working after a read back.
    for ch in set(text):
        check_against_oracle(fm, text, ch)


def test_str_subclass_is_indexed_as_str():
    class Text(str):
        def __str__(self):
            return "not the text"

    fm = FMIndex(Text("ab\u0100ab"))
    assert type(fm.item()) is str and fm.item() == "ab\u0100ab"
    assert str(fm) == 'FMIndex("ab\u0100ab")'
    assert fm.locate(Text("ab")) == [3, 0] and Text("\u0100") in fm


# ----------------------------------------------------------------------------
# Copies


@pytest.mark.parametrize(
    "make_copy",
    [copy.copy, copy.deepcopy, lambda fm: fm.__copy__(), lambda fm: fm.__deepcopy__({})],
    ids=["copy", "deepcopy", "__copy__", "__deepcopy__"],
)
def test_copies_answer_identically_and_outlive_the_original(make_copy):
    text = "abracadabra\u0100abra"
    original = FMIndex(text)
    duplicate = make_copy(original)
    assert duplicate is not original
    assert type(duplicate) is FMIndex
    patterns = ["", "a", "abra", "\u0100", "cad", "zz", "\U0001f600"]
    answers = {
        p: (original.count(p), original.locate(p), original.startswith(p), original.endswith(p)) for p in patterns
    }
    del original
    gc.collect()
    for p in patterns:
        assert (duplicate.count(p), duplicate.locate(p), duplicate.startswith(p), duplicate.endswith(p)) == answers[p]
        check_against_oracle(duplicate, text, p)
    assert duplicate.item() == text and len(duplicate) == len(text) and str(duplicate) == f'FMIndex("{text}")'


def test_copy_of_a_copy_and_deepcopy_inside_containers():
    fm = FMIndex("banana")
    nested = copy.deepcopy({"index": fm, "list": [fm, fm]})
    assert nested["index"] is not fm
    assert (
        nested["index"] is nested["list"][0] is nested["list"][1]
    )  # the memo of copy.deepcopy is honoured by copy itself
    chain = fm
    for _ in range(5):
        chain = copy.copy(chain)
    del fm
    gc.collect()
    assert chain.locate("ana") == [3, 1] and nested["index"].item() == "banana"


# ----------------------------------------------------------------------------
# Threads


@pytest.mark.parametrize(
    "cls, make_data",
    [
        (FMIndex, lambda rng: "".join(rng.choices("abcd", k=3_000_000))),
        (MultiFMIndex, lambda rng: ["".join(rng.choices("abcd", k=1000)) for _ in range(3000)]),
    ],
    ids=["FMIndex", "MultiFMIndex"],
)
def test_construction_releases_the_interpreter_lock(cls, make_data):
    """Another Python thread makes progress while an index is being built.

    The constructor runs inside one C-level pipeline that drops a marker
    right before it and another right after it, with no Python bytecode in
    between, so no other thread can run between a marker and the construction.
    A second thread counts the loop iterations in which it sees exactly one
    marker dropped: none at all if the constructor kept the interpreter lock,
    many if it released it.
    """
    data = make_data(random.Random(7))
    markers = [None, None]
    state = {"observed": 0, "stop": False}

    def counter():
        while not state["stop"]:
            if len(markers) == 1:
                state["observed"] += 1

    def drop_marker():
        return itertools.islice(iter(markers.pop, object()), 1)

    gc_was_enabled = gc.isenabled()
    gc.disable()  # a collection could run finalizers (bytecode) inside the pipeline
    thread = threading.Thread(target=counter)
    thread.start()
    try:
        built = list(itertools.chain(drop_marker(), map(cls, [data]), drop_marker()))
    finally:
        state["stop"] = True
        thread.join()
        if gc_was_enabled:
            gc.enable()
    assert markers == [] and len(built) == 3
    index = built[1]
    assert len(index) == len(data)
    assert state["observed"] > 1000, state["observed"]


def test_concurrent_queries_on_one_index_and_its_copies():
    rng = random.Random(11)
    text = "".join(rng.choices("ab\u0100", k=5000))
    fm = FMIndex(text)
    patterns = ["a", "ab", "\u0100a", "bb\u0100", "", "x"]
    expected = {p: fm.locate(p) for p in patterns}
    failures = []

    def worker(index):
        try:
            for _ in range(8):
                for p in patterns:
                    if index.locate(p) != expected[p] or index.count(p) != len(expected[p]):
                        failures.append(p)
            if index.item() != text:
                failures.append("item")
        except BaseException as error:  # noqa: BLE001 - reported below
            failures.append(repr(error))

    threads = [threading.Thread(target=worker, args=(index,)) for index in (fm, fm, copy.copy(fm), copy.deepcopy(fm))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
