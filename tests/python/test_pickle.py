"""Pickling: a pickle carries the bytes of the index's file, and an unpickled
index, loaded from them, answers every query as the original, in this process
and in worker processes. Pickles of the earlier form, the class and its text
(or documents), still load."""

import codecs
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
from sample_indexes import INDEXES, answers
from textrove import FMIndex, MultiFMIndex

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_round_trip_answers_identically(make, protocol):
    index = make()
    restored = pickle.loads(pickle.dumps(index, protocol))
    assert type(restored) is type(index) and restored is not index
    assert answers(restored) == answers(index)


@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
def test_reduce_gives_the_bytes_of_the_saved_file(tmp_path, make):
    index = make()
    rebuild, (data,) = index.__reduce__()
    assert rebuild == type(index)._from_bytes
    index.save(tmp_path / "index.trv")
    assert type(data) is bytes and data == (tmp_path / "index.trv").read_bytes()


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_classes_pickle_by_reference(cls, protocol):
    assert pickle.loads(pickle.dumps(cls, protocol)) is cls


class IndexClassesOnly(pickle.Unpickler):
    """An unpickler that loads the two index classes and their `_from_bytes`
    and nothing else, as a restricted unpickler of untrusted data would.
    Protocols 4 and 5 name the method by its qualified name; the earlier
    ones reach it through getattr on the class, and protocols 0 to 2 write
    bytes as a call of _codecs.encode."""

    def find_class(self, module, name):
        allowed = ("FMIndex", "MultiFMIndex", "FMIndex._from_bytes", "MultiFMIndex._from_bytes")
        if module == "textrove" and name in allowed:
            return operator.attrgetter(name)(textrove)
        # Protocols 0 to 2 write the module by its Python 2 name.
        if module in ("builtins", "__builtin__") and name == "getattr":
            return restricted_getattr
        if (module, name) == ("_codecs", "encode"):
            return codecs.encode
        raise pickle.UnpicklingError(f"{module}.{name} is not allowed")


def restricted_getattr(owner, name):
    if owner in (FMIndex, MultiFMIndex) and name == "_from_bytes":
        return getattr(owner, name)
    raise pickle.UnpicklingError(f"getattr({owner!r}, {name!r}) is not allowed")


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
