"""Reading the indexed text back in pieces: fm[i] and fm[i:j:k] on an
FMIndex, docs[i] and docs[i:j:k] on a MultiFMIndex, against the same
subscripts of the indexed str and list."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from oracles import WIDTHS, documents_of_width, text_of_width
from textrove import FMIndex, MultiFMIndex

# Bounds that stay inside, cross and lie beyond either end.
BOUNDS = st.one_of(st.none(), st.integers(-80, 80))
STEPS = st.one_of(st.none(), st.integers(-5, 5).filter(lambda step: step != 0))


@pytest.mark.parametrize("width", WIDTHS)
@settings(max_examples=80, deadline=None)
@given(data=st.data())
def test_fm_index_subscripts_equal_the_text(width, data):
    text = data.draw(text_of_width(width, max_size=120))
    fm = FMIndex(text)
    for _ in range(10):
        key = slice(data.draw(BOUNDS), data.draw(BOUNDS), data.draw(STEPS))
        assert fm[key] == text[key], key
    for i in range(-len(text), len(text)):
        assert fm[i] == text[i]


@pytest.mark.parametrize("width", WIDTHS)
@settings(max_examples=60, deadline=None)
@given(data=st.data())
def test_multi_fm_index_subscripts_equal_the_documents(width, data):
    documents = data.draw(documents_of_width(width, max_docs=8, max_size=70))
    docs = MultiFMIndex(documents)
    for _ in range(5):
        key = slice(data.draw(BOUNDS), data.draw(BOUNDS), data.draw(STEPS))
        assert docs[key] == documents[key], key
    for i in range(-len(documents), len(documents)):
        assert docs[i] == documents[i]
    assert list(docs) == documents


def test_long_text_slices_cross_samples():
    """Slices of every length around the sampling interval, anywhere in a
    text long enough to hold many samples."""
    text = "".join(chr(0x61 + (i * i + 7 * i) % 23) for i in range(5000)) + "\u0100"
    fm = FMIndex(text)
    for start in (0, 1, 31, 32, 33, 2500, 4900, 4967):
        for length in (0, 1, 31, 32, 33, 64, 100):
            assert fm[start : start + length] == text[start : start + length]
    assert fm[:] == text


@pytest.mark.parametrize(
    "index, length",
    [(FMIndex("abc"), 3), (FMIndex(""), 0), (MultiFMIndex(["a", "b"]), 2), (MultiFMIndex([]), 0)],
    ids=["fm", "fm-empty", "multi", "multi-empty"],
)
def test_integers_out_of_range_and_other_keys_are_refused(index, length):
    name = type(index).__name__
    for i in (length, -length - 1):
        with pytest.raises(IndexError, match=f"{name} index out of range"):
            index[i]
    with pytest.raises(IndexError):  # as for str: no index-sized integer
        index[10**30]
    for key in ("a", 1.0, None):
        with pytest.raises(TypeError, match=f"{name} indices must be integers or slices"):
            index[key]
    assert index[5:1] == ("" if name == "FMIndex" else [])


def test_index_accepts_objects_with_index():
    class Two:
        def __index__(self):
            return 2

    assert FMIndex("abc")[Two()] == "c"
    assert MultiFMIndex(["a", "b", "c"])[Two()] == "c"
