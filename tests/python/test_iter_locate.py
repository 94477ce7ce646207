"""The lazy occurrence iterators of FMIndex and MultiFMIndex: what they yield
and in which order, their type, their lifetime, and their use from two
threads at once."""

import copy
import gc
import operator
import random
import threading
import time

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import textrove
from oracles import (
    THREE_DOCUMENTS,
    WIDTHS,
    MultiModel,
    documents_of_width,
    find_all,
    in_suffix_order,
    patterns_for,
    text_of_width,
)
from textrove import FMIndex, MultiFMIndex


def fm_iterator_type():
    return type(FMIndex("a").iter_locate("a"))


def multi_iterator_type():
    return type(MultiFMIndex(["a"]).iter_locate("a"))


# ----------------------------------------------------------------------------
# What the iterators yield


def test_fm_iterator_yields_then_stays_exhausted(fm):
    it = fm.iter_locate("issi")
    assert next(it) == 4
    assert next(it) == 1
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)
    assert list(it) == []


def test_multi_iterator_yields_then_stays_exhausted(mfm):
    it = mfm.iter_locate("abc")
    assert next(it) == (2, 8)
    assert next(it) == (1, 10)
    rest = list(it)
    assert len(rest) == 8
    assert all(type(hit) is tuple and len(hit) == 2 and all(type(x) is int for x in hit) for hit in rest)
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)


def test_multi_iterator_agrees_with_locate_per_document(mfm):
    for pattern in ("abc", "ab", "", "c", "xx", "zz"):
        per_document = {}
        hits = list(mfm.iter_locate(pattern))
        for d, offset in hits:
            per_document.setdefault(d, []).append(offset)
        assert per_document == mfm.locate(pattern)
        assert len(hits) == mfm.count_all(pattern)


@pytest.mark.parametrize(
    "index, pattern",
    [
        (FMIndex("mississippi"), "xyz"),
        (FMIndex("abc"), "\u0100"),
        (FMIndex("abc"), "\U0001f600"),
        (FMIndex("ab\u0100"), "a\U0001f600"),
        (FMIndex(""), "a"),
        (MultiFMIndex(THREE_DOCUMENTS), "zz"),
        (MultiFMIndex(THREE_DOCUMENTS), "\u0100"),
        (MultiFMIndex(["\u0100"]), "\U0001f600"),
        (MultiFMIndex([]), ""),
    ],
    ids=[
        "absent",
        "wider-16",
        "wider-32",
        "wider-32-over-16",
        "empty-text",
        "multi-absent",
        "multi-wider",
        "multi-wider-32",
        "multi-empty-list",
    ],
)
def test_exhausted_at_once(index, pattern):
    it = index.iter_locate(pattern)
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)


def round_robin(iterators):
    """Advances the iterators in turn, one next() each, until all are
    exhausted; returns what each yielded."""
    got = [[] for _ in iterators]
    live = list(range(len(iterators)))
    while live:
        for k in list(live):
            try:
                got[k].append(next(iterators[k]))
            except StopIteration:
                live.remove(k)
    return got


def interleaved_iter_locate(data, index, text):
    """Draws one to five patterns for `text` (the text of `index`), adds the
    empty one, and pairs each pattern with what its iterator yielded, the
    iterators advanced in turn."""
    patterns = data.draw(st.lists(patterns_for(text), min_size=1, max_size=5)) + [""]
    return zip(patterns, round_robin([index.iter_locate(p) for p in patterns]), strict=True)


@pytest.mark.parametrize("width", WIDTHS)
@settings(max_examples=60, deadline=None)
@given(data=st.data())
def test_interleaved_fm_iterators_equal_locate(width, data):
    text = data.draw(text_of_width(width))
    fm = FMIndex(text)
    for pattern, values in interleaved_iter_locate(data, fm, text):
        assert values == fm.locate(pattern) == in_suffix_order(text, find_all(text, pattern))


@pytest.mark.parametrize("width", WIDTHS)
@settings(max_examples=60, deadline=None)
@given(data=st.data())
def test_interleaved_multi_iterators_follow_suffix_order(width, data):
    docs = data.draw(documents_of_width(width))
    mfm = MultiFMIndex(docs)
    model = MultiModel(docs)
    for pattern, hits in interleaved_iter_locate(data, mfm, "\x00".join(docs)):
        assert hits == model.occurrences(pattern)


@pytest.mark.parametrize("length", [31, 32, 33, 64, 65, 500])
def test_iterators_across_sample_rows(length):
    rng = random.Random(length)
    text = "".join(rng.choices("ab\u0100", k=length))
    fm = FMIndex(text)
    docs = [text[i : i + 7] for i in range(0, length, 7)]
    mfm = MultiFMIndex(docs)
    model = MultiModel(docs)
    for pattern in ("", "a", "b", "ab", "\u0100a"):
        assert list(fm.iter_locate(pattern)) == fm.locate(pattern) == in_suffix_order(text, find_all(text, pattern))
        assert list(mfm.iter_locate(pattern)) == model.occurrences(pattern)


@pytest.mark.parametrize(
    "index, pattern",
    [(FMIndex("ab" * 700), "a"), (MultiFMIndex(["ab" * 70] * 10), "b")],
    ids=["FMIndex", "MultiFMIndex"],
)
def test_length_hint_counts_what_is_left(index, pattern):
    """Across the batches the iterator resolves, operator.length_hint gives
    the occurrences not yet yielded."""
    it = index.iter_locate(pattern)
    expected = list(index.iter_locate(pattern))
    assert operator.length_hint(it) == len(expected) == 700
    for taken in range(1, len(expected) + 1):
        assert next(it) == expected[taken - 1]
        assert operator.length_hint(it) == len(expected) - taken
    assert list(it) == [] and operator.length_hint(it) == 0


# ----------------------------------------------------------------------------
# The iterator types


@pytest.mark.parametrize("make", [fm_iterator_type, multi_iterator_type], ids=["FMIndex", "MultiFMIndex"])
def test_iterator_type_properties(make):
    cls = make()
    assert cls.__name__ == "IterLocate" and cls.__qualname__ == "IterLocate"
    assert cls.__module__ == "builtins"
    assert cls.__doc__ is None
    assert cls.__bases__ == (object,)
    assert cls not in vars(textrove).values()
    assert "IterLocate" not in vars(textrove)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    # One type per index kind, whatever the width of the index.
    assert make() is cls
    assert type(FMIndex("\U0001f600").iter_locate("")) is fm_iterator_type()
    assert type(MultiFMIndex(["\u0100"]).iter_locate("")) is multi_iterator_type()


def test_the_two_iterator_types_are_distinct():
    assert fm_iterator_type() is not multi_iterator_type()
    assert fm_iterator_type().__name__ == multi_iterator_type().__name__ == "IterLocate"


def test_iterator_instances_have_no_attributes(fm):
    it = fm.iter_locate("s")
    with pytest.raises(AttributeError):
        it.position = 0
    with pytest.raises(TypeError):
        len(it)


def test_iter_returns_the_iterator_itself(fm, mfm):
    for it in (fm.iter_locate("s"), mfm.iter_locate("abc")):
        assert iter(it) is it
        next(it)
        assert iter(it) is it
    # iter() neither rewinds nor copies.
    it = fm.iter_locate("s")
    assert next(it) == 6 and next(iter(it)) == 3 and list(iter(it)) == [5, 2]


def test_iterators_advance_independently(fm, mfm):
    a, b = fm.iter_locate("s"), fm.iter_locate("s")
    assert next(a) == 6 and next(a) == 3
    assert next(b) == 6
    assert list(a) == [5, 2]
    assert list(b) == [3, 5, 2]
    c, d = mfm.iter_locate("abc"), mfm.iter_locate("abc")
    assert next(c) == (2, 8)
    assert list(d) == list(mfm.iter_locate("abc"))
    assert next(c) == (1, 10)


# ----------------------------------------------------------------------------
# Lifetime


def test_fm_iterator_outlives_its_index():
    text = "abracadabra" * 20
    fm = FMIndex(text)
    duplicate = copy.deepcopy(fm)
    expected = fm.locate("abra")
    it = fm.iter_locate("abra")
    partly = duplicate.iter_locate("abra")
    first = next(partly)
    del fm, duplicate
    gc.collect()
    assert list(it) == expected
    assert [first, *partly] == expected


def test_multi_iterator_outlives_its_index():
    mfm = MultiFMIndex(THREE_DOCUMENTS)
    duplicate = copy.copy(mfm)
    expected = list(mfm.iter_locate("ab"))
    it = mfm.iter_locate("ab")
    del mfm, duplicate
    gc.collect()
    assert list(it) == expected


def test_many_iterators_released_in_any_order():
    fm = FMIndex("banana" * 50)
    expected = fm.locate("an")
    assert len(expected) == 100
    iterators = [fm.iter_locate("an") for _ in range(50)]
    del fm
    consumed = [i % 7 for i in range(50)]
    for it, k in zip(iterators, consumed, strict=True):
        for _ in range(k):
            next(it)
    for i in range(1, 50, 2):
        iterators[i] = None
    gc.collect()
    for i in range(0, 50, 2):
        assert list(iterators[i]) == expected[consumed[i] :]


# ----------------------------------------------------------------------------
# Two threads on one iterator


def drain_from_threads(it, thread_count=2, with_iter_calls=False):
    """Calls next(it) from several threads in tight loops until each sees
    StopIteration. Returns what each got and the errors raised."""
    got = [[] for _ in range(thread_count)]
    borrowed = [0] * thread_count
    unexpected = []
    start = threading.Barrier(thread_count + (1 if with_iter_calls else 0))
    finished = threading.Event()

    def advance(k):
        start.wait()
        while True:
            try:
                got[k].append(next(it))
            except StopIteration:
                return
            except RuntimeError as error:
                if str(error) != "Already borrowed":
                    unexpected.append(error)
                    return
                borrowed[k] += 1
                time.sleep(0)  # let the busy thread take the lock back
                continue
            except BaseException as error:  # noqa: BLE001 - reported by the caller
                unexpected.append(error)
                return
            if len(got[k]) % 8 == 0:
                time.sleep(0)  # a pause between two calls, for the other thread to get in

    def call_iter():
        start.wait()
        while not finished.is_set():
            try:
                if iter(it) is not it:
                    unexpected.append("iter() returned another object")
            except RuntimeError as error:
                if str(error) != "Already mutably borrowed":
                    unexpected.append(error)
            time.sleep(0)

    threads = [threading.Thread(target=advance, args=(k,)) for k in range(thread_count)]
    if with_iter_calls:
        threads.append(threading.Thread(target=call_iter))
    for thread in threads:
        thread.start()
    for thread in threads[:thread_count]:
        thread.join()
    finished.set()
    for thread in threads[thread_count:]:
        thread.join()
    return got, borrowed, unexpected


@pytest.mark.parametrize("thread_count", [2, 4])
def test_shared_fm_iterator_from_several_threads(thread_count):
    """Two or four threads advance one iterator over 200k occurrences while
    another calls iter() on it: every next() yields, refuses with "Already
    borrowed" or reports exhaustion, and together they get each occurrence
    once."""
    rng = random.Random(5)
    text = "".join(rng.choices("ab", k=400_000))
    fm = FMIndex(text)
    expected = fm.locate("a")
    assert len(expected) > 190_000
    got, _, unexpected = drain_from_threads(fm.iter_locate("a"), thread_count, with_iter_calls=True)
    assert unexpected == []
    union = [value for values in got for value in values]
    assert len(union) == len(expected)
    assert sorted(union) == sorted(expected)  # nothing lost, nothing twice
    # Each thread saw its values in the iterator's order.
    rank = {p: i for i, p in enumerate(expected)}
    for values in got:
        ranks = [rank[p] for p in values]
        assert ranks == sorted(ranks)


def test_shared_multi_iterator_from_two_threads():
    rng = random.Random(6)
    docs = ["".join(rng.choices("ab", k=rng.randint(0, 60))) for _ in range(4000)]
    mfm = MultiFMIndex(docs)
    expected = list(mfm.iter_locate("a"))
    assert len(expected) > 50_000
    got, _, unexpected = drain_from_threads(mfm.iter_locate("a"))
    assert unexpected == []
    union = got[0] + got[1]
    assert len(union) == len(expected) and set(union) == set(expected)
    rank = {hit: i for i, hit in enumerate(expected)}
    for values in got:
        ranks = [rank[hit] for hit in values]
        assert ranks == sorted(ranks)
