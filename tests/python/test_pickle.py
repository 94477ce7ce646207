"""Pickling by reconstruction: an unpickled index is built anew from the
indexed text (or documents) and answers every query as the original, in this
process and in worker processes."""

import concurrent.futures
import functools
import io
import json
import multiprocessing
import operator
import pickle
import pkgutil
import subprocess
import sys

import pytest

import textrove
from oracles import THREE_DOCUMENTS
from textrove import FMIndex, MultiFMIndex

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)
PATTERNS = ["", "a", "ab", "abc", "ss", "issi", "\x00", "\xe9", "\u0100", "\ud800", "\U0001f600", "zz"]

INDEXES = {
    "fm-8bit": lambda: FMIndex("mississippi"),
    "fm-empty": lambda: FMIndex(""),
    "fm-nul-and-latin1": lambda: FMIndex("a\x00b\xe9\x00ab"),
    "fm-16bit-lone-surrogate": lambda: FMIndex("ab\ud800\u0100ab\ud800"),
    "fm-32bit": lambda: FMIndex("\U0001f600ab\udc00ab\U0001f600"),
    "multi-three": lambda: MultiFMIndex(THREE_DOCUMENTS),
    "multi-no-documents": lambda: MultiFMIndex([]),
    "multi-empty-documents": lambda: MultiFMIndex(["", "a", ""]),
    "multi-mixed-widths": lambda: MultiFMIndex(["ab", "a\u0100b", "\U0001f600\ud800", "\x00ab"]),
}


def answers(index):
    """Everything the index says: its text, string form, length and the
    answer of every query to every pattern, in the order it gives them."""
    queries = ["count", "locate", "contains", "startswith", "endswith"]
    if isinstance(index, MultiFMIndex):
        queries.append("count_all")
    return (
        index.item(),
        str(index),
        len(index),
        [(p, p in index, list(index.iter_locate(p)), [getattr(index, q)(p) for q in queries]) for p in PATTERNS],
    )


@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_round_trip_answers_identically(make, protocol):
    index = make()
    restored = pickle.loads(pickle.dumps(index, protocol))
    assert type(restored) is type(index) and restored is not index
    assert answers(restored) == answers(index)


@pytest.mark.parametrize(
    "index, argument",
    [(FMIndex("mississippi"), "mississippi"), (MultiFMIndex(["ab", "", "c\u0100"]), ["ab", "", "c\u0100"])],
    ids=["FMIndex", "MultiFMIndex"],
)
def test_reduce_calls_the_class_with_its_argument(index, argument):
    assert index.__reduce__() == (type(index), (argument,))
    # Each call reads the text back anew.
    assert index.__reduce__()[1][0] is not index.__reduce__()[1][0]


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_classes_pickle_by_reference(cls, protocol):
    assert pickle.loads(pickle.dumps(cls, protocol)) is cls


class IndexClassesOnly(pickle.Unpickler):
    """An unpickler that loads the two index classes and nothing else, as a
    restricted unpickler of untrusted data would."""

    def find_class(self, module, name):
        if module == "textrove" and name in ("FMIndex", "MultiFMIndex"):
            return getattr(textrove, name)
        raise pickle.UnpicklingError(f"{module}.{name} is not allowed")


@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_restricted_unpickler_that_allows_the_classes_loads_indexes(make, protocol):
    index = make()
    restored = IndexClassesOnly(io.BytesIO(pickle.dumps(index, protocol))).load()
    assert answers(restored) == answers(index)


class OldFormPickle:
    """Pickles as earlier versions pickled an index: the class resolved by its
    import name at load time, then called with the text or documents."""

    def __init__(self, index):
        self.name = f"textrove:{type(index).__name__}"
        self.argument = index.item()

    def __reduce__(self):
        return functools.reduce, (operator.call, [pkgutil.resolve_name, self.name, self.argument])


@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_pickles_of_the_old_form_still_load(make, protocol):
    index = make()
    restored = pickle.loads(pickle.dumps(OldFormPickle(index), protocol))
    assert type(restored) is type(index)
    assert answers(restored) == answers(index)


def test_shared_references_stay_shared():
    fm = FMIndex("abracadabra")
    restored = pickle.loads(pickle.dumps([fm, fm, fm.__copy__()]))
    assert restored[0] is restored[1] and restored[2] is not restored[0]
    assert [index.item() for index in restored] == ["abracadabra"] * 3


def query_in_worker(index, pattern):
    """Runs in a worker process, which receives the index pickled."""
    return answers(index), index.locate(pattern)


def test_process_pool_receives_and_returns_indexes():
    """A spawned worker imports textrove afresh: the class is found by name."""
    indexes = [make() for make in INDEXES.values()]
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        in_workers = list(pool.map(query_in_worker, indexes, ["ab"] * len(indexes)))
        copies = list(pool.map(pickle.loads, [pickle.dumps(index) for index in indexes]))
    assert in_workers == [(answers(index), index.locate("ab")) for index in indexes]
    assert [answers(copy) for copy in copies] == [answers(index) for index in indexes]


# A script, run as __main__ in a child interpreter, that builds indexes in a
# process pool: the pool pickles the class FMIndex itself to send it to the
# workers, and each built index back.
POOL_SCRIPT = """
import concurrent.futures, json, multiprocessing, sys
from textrove import FMIndex

if __name__ == "__main__":
    texts = json.loads(sys.argv[1])
    context = multiprocessing.get_context(sys.argv[2])
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        indexes = list(pool.map(FMIndex, texts))
    print(json.dumps([(type(index).__name__, index.item(), index.count("a")) for index in indexes]))
"""


@pytest.mark.parametrize("start_method", ["fork", "forkserver", "spawn"])
def test_process_pool_started_from_a_main_script_maps_the_class(tmp_path, start_method):
    texts = ["abracadabra", "", "a\u0100a", "\U0001f600a\ud800"]
    script = tmp_path / "pool_script.py"
    script.write_text(POOL_SCRIPT)
    child = subprocess.run(
        [sys.executable, str(script), json.dumps(texts), start_method],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert child.returncode == 0, child.stderr
    assert json.loads(child.stdout) == [["FMIndex", text, FMIndex(text).count("a")] for text in texts]
