"""Reading the indexed text back in pieces: fm[i] and fm[i:j:k] on an
FMIndex, docs[i] and docs[i:j:k] on a MultiFMIndex, against the same
subscripts of the indexed str and list."""

import json
import os
import random
import subprocess
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from conftest import SANITIZED
from oracles import ALPHABETS, WIDENING_CHAR, WIDTHS, documents_of_width, text_of_width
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


# Texts of a few thousand characters of each width, long enough for steps
# that pass over many sampled positions between two characters.
LONG_TEXTS = {
    width: "".join(random.Random(width).choices(ALPHABETS[width], k=3000)) + WIDENING_CHAR[width] for width in WIDTHS
}
LONG_INDEXES = {width: FMIndex(text) for width, text in LONG_TEXTS.items()}
LONG_BOUNDS = st.one_of(st.none(), st.integers(-3100, 3100))
LONG_STEPS = st.one_of(st.sampled_from([-64, -33, -32, -31, 31, 32, 33, 64]), st.integers(-400, 400)).filter(
    lambda step: step != 0
)


@pytest.mark.parametrize("width", WIDTHS)
@settings(max_examples=300, deadline=None)
@given(key=st.builds(slice, LONG_BOUNDS, LONG_BOUNDS, LONG_STEPS))
def test_long_text_slices_with_large_steps_equal_the_text(width, key):
    assert LONG_INDEXES[width][key] == LONG_TEXTS[width][key]


# Runs in a child that maps the index from a file (no garbage of its build
# in the heap) and caps its address space a little above what it has then
# mapped: the slices below succeed only if they take memory of their
# length, not of the 16 million characters that their first and last
# characters span (32 MB at 16 bits).
CAPPED_SLICES = """
import json, resource, sys
from textrove import FMIndex

text = "ab\\u0100" * (16_000_000 // 3)
fm = FMIndex.load(sys.argv[1], mmap=True)
keys = [slice(None, None, 100_000), slice(None, None, -100_000), slice(7, -3, 99_991), slice(-1, 0, -1_000_003)]
with open("/proc/self/status") as status:
    mapped = int(next(line for line in status if line.startswith("VmSize:")).split()[1]) * 1024
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (mapped + (8 << 20), hard))
results = []
for key in keys:
    try:
        results.append(fm[key] == text[key])
    except MemoryError:
        results.append("MemoryError")
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
print(json.dumps(results))
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")
def test_slices_with_large_steps_take_memory_of_their_length(tmp_path):
    path = tmp_path / "index.trv"
    FMIndex("ab\u0100" * (16_000_000 // 3)).save(path)
    child = subprocess.run(
        [sys.executable, "-c", CAPPED_SLICES, str(path)],
        capture_output=True,
        text=True,
        timeout=600,
        env={**os.environ, "MALLOC_ARENA_MAX": "1"},
    )
    assert child.returncode == 0, child.stderr
    assert json.loads(child.stdout) == [True] * 4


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
