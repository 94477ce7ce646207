"""Pickling by reconstruction: an unpickled index is built anew from the
indexed text (or documents) and answers every query as the original, in this
process and in worker processes."""

import concurrent.futures
import functools
import multiprocessing
import operator
import pickle
import pkgutil


import pytest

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
    "index, name, argument",
    [
        (FMIndex("mississippi"), "textrove:FMIndex", "mississippi"),
        (MultiFMIndex(["ab", "", "c\u0100"]), "textrove:MultiFMIndex", ["ab", "", "c\u0100"]),
    ],
    ids=["FMIndex", "MultiFMIndex"],
)
def test_reduce_calls_the_class_found_by_name_with_its_argument(index, name, argument):
    # The classes report the module "builtins", so pickle cannot refer to
    # them directly: reconstruction resolves the class by its import name.
    assert index.__reduce__() == (functools.reduce, (operator.call, [pkgutil.resolve_name, name, argument]))
    rebuild, arguments = index.__reduce__()
    assert type(rebuild(*arguments)) is type(index)
    # Each call reads the text back anew.
    assert index.__reduce__()[1][1][2] is not index.__reduce__()[1][1][2]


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
