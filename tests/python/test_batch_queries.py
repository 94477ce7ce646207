"""The batch queries (count_many, contains_many, locate_many): one call for
an iterable of patterns answers each as the single form does, in the
iterable's order, whatever the patterns' widths and lengths, and refuses
bad input before it searches."""

import random
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from oracles import WIDTHS, MultiModel, find_all, in_suffix_order, text_of_width
from textrove import FMIndex, MultiFMIndex

BATCHES = {
    FMIndex: [("count_many", "count"), ("contains_many", "contains"), ("locate_many", "locate")],
    MultiFMIndex: [("count_many", "count_all"), ("contains_many", "contains"), ("locate_many", "locate")],
}


def assert_batches_match_single_forms(index, patterns):
    for batch, single in BATCHES[type(index)]:
        assert getattr(index, batch)(patterns) == [getattr(index, single)(p) for p in patterns], batch


patterns_of_any_width = st.lists(st.sampled_from(WIDTHS).flatmap(lambda w: text_of_width(w, max_size=6)), max_size=30)


@settings(max_examples=150, deadline=None)
@given(text=st.sampled_from(WIDTHS).flatmap(lambda w: text_of_width(w, max_size=80)), others=patterns_of_any_width)
def test_fm_index_batches_answer_as_the_oracle(text, others):
    fm = FMIndex(text)
    patterns = [text[i:j] for i in range(0, len(text), 7) for j in (i + 1, i + 3, len(text))] + others + [text + "a"]
    assert fm.count_many(patterns) == [len(find_all(text, p)) for p in patterns]
    assert fm.contains_many(patterns) == [p in text for p in patterns]
    assert fm.locate_many(patterns) == [in_suffix_order(text, find_all(text, p)) for p in patterns]


@settings(max_examples=100, deadline=None)
@given(
    documents=st.lists(st.sampled_from(WIDTHS).flatmap(lambda w: text_of_width(w, max_size=20)), max_size=6),
    others=patterns_of_any_width,
)
def test_multi_fm_index_batches_answer_as_the_oracle(documents, others):
    docs = MultiFMIndex(documents)
    model = MultiModel(documents)
    patterns = documents + [d[1:3] for d in documents] + others
    assert docs.count_many(patterns) == [model.count_all(p) for p in patterns]
    assert docs.contains_many(patterns) == [model.contains(p) for p in patterns]
    assert docs.locate_many(patterns) == [model.locate(p) for p in patterns]


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_a_large_batch_split_between_threads_keeps_the_order(cls):
    rng = random.Random(7)
    text = "".join(rng.choices("acgt", k=50_000))
    index = FMIndex(text) if cls is FMIndex else MultiFMIndex([text[i : i + 500] for i in range(0, len(text), 500)])
    patterns = []
    for _ in range(20_000):
        start = rng.randrange(len(text))
        patterns.append(text[start : start + rng.randrange(1, 14)] if rng.random() < 0.8 else "acgt" * 5)
    patterns += [text[:3000], text[1000:1500] + "\U0001f600", ""]
    rng.shuffle(patterns)
    assert_batches_match_single_forms(index, patterns)


@pytest.mark.parametrize("index", [FMIndex("mississippi"), MultiFMIndex(["ab", "", "ba", "ab"])], ids=type)
@pytest.mark.parametrize(
    "make",
    [list, tuple, iter, lambda ps: (p for p in ps), lambda ps: dict.fromkeys(ps).keys()],
    ids=["list", "tuple", "iterator", "generator", "dict keys"],
)
def test_any_iterable_of_str(index, make):
    patterns = ["ab", "s", "", "ss", "\u0100", "ab" * 20]
    expected = {batch: [getattr(index, single)(p) for p in patterns] for batch, single in BATCHES[type(index)]}
    for batch, _ in BATCHES[type(index)]:
        assert getattr(index, batch)(make(patterns)) == expected[batch]
        assert getattr(index, batch)(make([])) == []
    # A str is an iterable of its characters.
    assert_batches_match_single_forms(index, "abs")
    assert index.count_many("abs") == [index.count_many([c])[0] for c in "abs"]


class StrSubclass(str):
    pass


def test_str_subclasses_are_patterns():
    fm = FMIndex("mississippi")
    assert fm.count_many([StrSubclass("ss"), "i"]) == [2, 4]


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
@pytest.mark.parametrize("batch", ["count_many", "contains_many", "locate_many"])
def test_bad_arguments_raise_type_error_before_any_search(cls, batch):
    index = cls("abc") if cls is FMIndex else cls(["abc"])
    method = getattr(index, batch)
    name = re.escape(f"{cls.__name__}.{batch}()")
    with pytest.raises(TypeError, match=rf"^{name} argument 'patterns' must be an iterable of str, not int$"):
        method(5)
    with pytest.raises(TypeError, match=rf"^{name} argument 'patterns' item 2 must be str, not bytes$"):
        method(["a", "b", b"c", 4])
    with pytest.raises(TypeError, match="missing required argument 'patterns'"):
        method()
    with pytest.raises(TypeError):
        method(["a"], ["b"])
    assert method(patterns=["a"]) == getattr(index, batch)(["a"])


def test_an_error_raised_by_the_iterable_propagates():
    def patterns():
        yield "a"
        raise KeyError("from the generator")

    with pytest.raises(KeyError, match="from the generator"):
        FMIndex("abc").count_many(patterns())
