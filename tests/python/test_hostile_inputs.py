"""Hostile and extreme inputs: str subclasses that lie about themselves,
sequences that fail midway, the largest code point, a million documents, a
pattern of a million characters, and instances whose index was never built.
Failing calls must raise the right exception (the one raised inside a
sequence unchanged) and hold on to nothing."""

import collections.abc
import gc
import json
import random
import subprocess
import sys

import pytest

from oracles import MultiModel, find_all, in_suffix_order
from test_module import ALL_STRING_METHODS, make_index, method_id, plain
from textrove import FMIndex, MultiFMIndex


class LyingText(str):
    """A str whose Python-level protocol contradicts its characters; the
    index reads the characters themselves."""

    def __eq__(self, other):
        return True

    def __hash__(self):
        raise TypeError("unhashable today")

    def __len__(self):
        return 0

    def __iter__(self):
        return iter("zz")

    def __getitem__(self, i):
        raise IndexError("no characters here")

    def __str__(self):
        return "zz"


@pytest.mark.parametrize("case", ALL_STRING_METHODS, ids=method_id)
@pytest.mark.parametrize("pattern", ["abc", "ss", "", "\u0100"])
def test_lying_str_subclass_is_read_by_its_characters(case, pattern):
    cls, name, _ = case
    index = make_index(cls)
    method = getattr(index, name)
    assert plain(method(LyingText(pattern))) == plain(method(pattern))
    assert (LyingText(pattern) in index) == (pattern in index)


@pytest.mark.parametrize("text", ["mississippi", "", "a\U0010ffff\x00"])
def test_lying_str_subclass_as_data(text):
    assert FMIndex(LyingText(text)).item() == text
    documents = [LyingText(text), LyingText("ab"), text]
    assert MultiFMIndex(documents).item() == [text, "ab", text]


def blocks_after(action, repeat):
    """Python memory blocks held after `action` ran `repeat` times, relative
    to before (after a warm-up run)."""
    action()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(repeat):
        action()
    gc.collect()
    return sys.getallocatedblocks() - before


class FailingSequence(collections.abc.Sequence):
    """Documents served by __getitem__ (through Sequence's __iter__), failing
    with `error` at `fail_at`."""

    def __init__(self, documents, fail_at, error):
        self.documents, self.fail_at, self.error = documents, fail_at, error

    def __len__(self):
        return len(self.documents)

    def __getitem__(self, i):
        if i == self.fail_at:
            raise self.error
        return self.documents[i]


class FailingIteration(list):
    """A list whose __iter__ yields its first `fail_at` documents, then raises."""

    def __init__(self, documents, fail_at, error):
        super().__init__(documents)
        self.fail_at, self.error = fail_at, error

    def __iter__(self):
        yield from self[: self.fail_at]
        raise self.error


FAILING_INPUTS = {
    "getitem-raises": lambda docs, error: FailingSequence(docs, len(docs) // 2, error),
    "iter-raises": lambda docs, error: FailingIteration(docs, len(docs) // 2, error),
    "iter-raises-at-once": lambda docs, error: FailingIteration(docs, 0, error),
}


@pytest.mark.parametrize("make", FAILING_INPUTS.values(), ids=FAILING_INPUTS)
def test_sequence_failing_midway_propagates_unchanged_and_leaks_nothing(make):
    rng = random.Random(4)
    documents = ["".join(rng.choices("ab\u0100\U0001f600", k=200)) for _ in range(300)]
    references = [sys.getrefcount(doc) for doc in documents]
    error = LookupError("document unavailable")

    def attempt():
        with pytest.raises(LookupError) as info:
            MultiFMIndex(make(documents, error))
        assert info.value is error
        # Raised again, the same exception would extend its traceback.
        error.__traceback__ = None

    assert blocks_after(attempt, 200) < 100
    assert [sys.getrefcount(doc) for doc in documents] == references


@pytest.mark.parametrize(
    "call",
    [
        lambda: MultiFMIndex(["ab" * 100] * 300 + [None]),
        lambda: FMIndex(b"abc"),
        lambda: make_index(FMIndex).count(3),
        lambda: make_index(MultiFMIndex).locate(b"abc"),
        lambda: None in make_index(MultiFMIndex),
    ],
    ids=["non-str-document-last", "bytes-data", "int-pattern", "bytes-pattern", "None-in"],
)
def test_type_errors_leak_nothing(call):
    def attempt():
        with pytest.raises(TypeError):
            call()

    assert blocks_after(attempt, 500) < 100


# ----------------------------------------------------------------------------
# Extremes


def test_largest_code_point():
    text = "a\U0010ffff\x00\U0010ffffa\U0010ffff"
    fm = FMIndex(text)
    assert fm.item() == text
    for pattern in ["\U0010ffff", "a\U0010ffff", "\U0010ffff\x00", "\U0010fffe", "\x00", ""]:
        assert fm.locate(pattern) == in_suffix_order(text, find_all(text, pattern))
        assert fm.startswith(pattern) == text.startswith(pattern)
        assert fm.endswith(pattern) == text.endswith(pattern)
    documents = ["\U0010ffff", "", "a\U0010ffff", "\x00"]
    mfm = MultiFMIndex(documents)
    model = MultiModel(documents)
    assert mfm.item() == documents
    for pattern in ["\U0010ffff", "a", "", "\U0010ffffa"]:
        assert mfm.locate(pattern) == model.locate(pattern)
        assert mfm.contains(pattern) == model.contains(pattern)
        assert mfm.endswith(pattern) == model.endswith(pattern)
    assert str(mfm) == 'MultiFMIndex(["\\u{10ffff}", "", "a\\u{10ffff}", "\\0"])'


def test_million_documents_mostly_empty():
    rng = random.Random(5)
    documents = ["" if rng.random() < 0.7 else rng.choice(["a", "ab", "ba\u0100", "b"]) for _ in range(1_000_000)]
    mfm = MultiFMIndex(documents)
    assert len(mfm) == len(documents)
    assert mfm.item() == documents
    assert mfm.count_all("") == sum(len(d) + 1 for d in documents)
    assert mfm.count("ab") == {d: 1 for d, doc in enumerate(documents) if "ab" in doc}
    assert sorted(mfm.endswith("a")) == [d for d, doc in enumerate(documents) if doc.endswith("a")]
    assert sorted(mfm.startswith("")) == list(range(len(documents)))
    assert mfm.contains("") and mfm.contains("ba\u0100") and not mfm.contains("aa")


def test_million_character_pattern():
    rng = random.Random(6)
    text = "".join(rng.choices("ab", k=1_200_000))
    fm = FMIndex(text)
    mfm = MultiFMIndex([text[:600_000], text[600_000:]])
    present = text[100_000:1_100_000]
    absent = present[:-1] + ("a" if present[-1] == "b" else "b")
    assert fm.count(present) == 1 and fm.locate(present) == [100_000]
    assert list(fm.iter_locate(present)) == [100_000]
    assert fm.count(absent) == len(find_all(text, absent))
    assert fm.startswith(text[:1_000_000]) and fm.endswith(text[-1_000_000:])
    assert not fm.startswith(present) and not fm.endswith(present)
    assert mfm.count_all(present) == 0 and mfm.count(text[:600_000]) == {0: 1}
    assert mfm.contains(text[600_000:]) and mfm.startswith(text[600_000:1_600_000]) == [1]
    # A pattern longer than the text, of another width, or both.
    assert FMIndex("ab").count(present) == 0
    assert FMIndex("ab\U0001f600").locate(present) == []
    assert fm.count(present + "\U0001f600") == 0


# Runs in a child interpreter, so that a crash fails the test and not the
# session. `object.__new__` allocates an instance without building its index,
# once the class's __new__ is replaced; every slot and method must refuse it.
UNBUILT_CHILD = """
import copy, json, pickle, sys
import textrove

cls = getattr(textrove, sys.argv[1])
methods = json.loads(sys.argv[2])
cls.__new__ = lambda cls, *args: object.__new__(cls)
unbuilt = cls("abc")
calls = {
    "len": len, "repr": repr, "str": str, "in": lambda index: "a" in index,
    "copy": copy.copy, "deepcopy": copy.deepcopy, "pickle": pickle.dumps, "getsizeof": sys.getsizeof,
    "item": lambda index: index.item(), "__reduce__": lambda index: index.__reduce__(),
    "__sizeof__": lambda index: index.__sizeof__(),
    "index": lambda index: index[0], "slice": lambda index: index[0:2],
}
if sys.argv[1] == "MultiFMIndex":
    calls["iter"] = lambda index: list(index)
for name in ("count_many", "contains_many", "locate_many"):
    calls[name] = lambda index, name=name: getattr(index, name)(["a"])
for name in methods:
    calls[name] = lambda index, name=name: getattr(index, name)("a")
    calls[name + " long pattern"] = lambda index, name=name: getattr(index, name)("a" * 1000)
refusals = {}
for name, call in calls.items():
    try:
        call(unbuilt)
    except TypeError as error:
        refusals[name] = str(error)
    else:
        refusals[name] = "not refused"
del unbuilt  # deallocation must not touch the index that was never built
print(json.dumps(refusals))
"""


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_instance_without_an_index_is_refused(cls):
    methods = [name for owner, name, _ in ALL_STRING_METHODS if owner is cls]
    child = subprocess.run(
        [sys.executable, "-c", UNBUILT_CHILD, cls.__name__, json.dumps(methods)],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert child.returncode == 0, child.stderr
    refusals = json.loads(child.stdout)
    assert len(refusals) == 16 + (cls is MultiFMIndex) + 2 * len(methods)
    assert set(refusals.values()) == {f"{cls.__name__} object is not initialised"}
