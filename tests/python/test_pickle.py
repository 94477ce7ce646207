"""Pickling: a pickle carries the bytes of the index's file, and an unpickled
index, loaded from them, answers every query as the original, in this process
and in worker processes. Pickles of the earlier forms (the class's
`_from_bytes` with those bytes, or the class and its text or documents) still
load."""

import concurrent.futures
import copyreg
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
def test_reduce_gives_the_class_and_the_bytes_of_the_saved_file(tmp_path, make):
    index = make()
    new_object, (cls,), state = index.__reduce__()
    assert new_object is copyreg.__newobj__ and cls is type(index)
    index.save(tmp_path / "index.trv")
    assert type(state) is bytes and state == (tmp_path / "index.trv").read_bytes()


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_classes_pickle_by_reference(cls, protocol):
    assert pickle.loads(pickle.dumps(cls, protocol)) is cls


class IndexClassesOnly(pickle.Unpickler):
    """The restricted unpickler of the pickle documentation, allowing the two
    index classes and nothing else."""

    def find_class(self, module, name):
        if module == "textrove" and name in ("FMIndex", "MultiFMIndex"):
            return getattr(textrove, name)
        raise pickle.UnpicklingError(f"global '{module}.{name}' is forbidden")


@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
@pytest.mark.parametrize("protocol", range(3, pickle.HIGHEST_PROTOCOL + 1))
def test_unpickler_restricted_to_the_classes_loads_indexes(make, protocol):
    index = make()
    restored = IndexClassesOnly(io.BytesIO(pickle.dumps(index, protocol))).load()
    assert type(restored) is type(index)
    assert answers(restored) == answers(index)


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_setstate_fills_only_an_instance_pickle_made(cls):
    index = cls("abracadabra") if cls is FMIndex else cls(["abra", "cadabra"])
    _, _, state = index.__reduce__()
    with pytest.raises(TypeError, match="already initialised"):
        index.__setstate__(state)
    assert answers(index) == answers(pickle.loads(pickle.dumps(index)))
    blank = cls.__new__(cls)
    with pytest.raises(TypeError, match="not initialised"):
        blank.count("a")
    with pytest.raises(ValueError):
        blank.__setstate__(b"not an index")
    blank.__setstate__(state)
    assert answers(blank) == answers(index)
    other_class = MultiFMIndex if cls is FMIndex else FMIndex
    with pytest.raises(ValueError):
        other_class.__new__(other_class).__setstate__(state)


class FromBytesPickle:
    """Pickles as the previous version pickled an index: the class's
    `_from_bytes` with the bytes of its file."""

    def __init__(self, index):
        self.index = index

    def __reduce__(self):
        _, (cls,), state = self.index.__reduce__()
        return cls._from_bytes, (state,)


class OldFormPickle:
    """Pickles as earlier versions pickled an index: the class resolved by its
    import name at load time, then called with the text or documents."""

    def __init__(self, index):
        self.name = f"textrove:{type(index).__name__}"
        self.argument = index.item()

    def __reduce__(self):
        return functools.reduce, (operator.call, [pkgutil.resolve_name, self.name, self.argument])


@pytest.mark.parametrize("old_form", [FromBytesPickle, OldFormPickle])
@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_pickles_of_the_old_forms_still_load(old_form, make, protocol):
    index = make()
    restored = pickle.loads(pickle.dumps(old_form(index), protocol))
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
