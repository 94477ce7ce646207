"""The Dask example: documents sharded across the worker processes of a
LocalCluster answer as one MultiFMIndex over all of them."""

import os
import pathlib
import signal
import subprocess
import sys

import pytest
from dask.distributed import Client

from textrove import MultiFMIndex

ROOT = pathlib.Path(__file__).parents[2]
# Worker processes start with the parent's sys.path, so they import the
# example module too.
sys.path.insert(0, str(ROOT / "examples"))
from dask_shards import ShardedIndex, local_cluster  # noqa: E402

DOCUMENTS = [
    "abcabcabcabc",
    "",
    "xxabcabcxxabc",
    "abcababcabc",
    "ab\u0100ab\u0100",
    "\U0001f600abc\U0001f600",
    "a\x00bc",
    "",
    "cabbage",
    "abc",
]
PATTERNS = ["", "a", "abc", "bc", "xx", "\u0100", "\U0001f600", "\x00", "cabbage", "zz"]


@pytest.fixture(scope="module")
def client():
    with local_cluster(2) as cluster, Client(cluster) as client:
        yield client


@pytest.fixture
def paths(tmp_path):
    paths = []
    for number, document in enumerate(DOCUMENTS):
        path = tmp_path / f"{number}.txt"
        path.write_text(document, encoding="utf-8")
        paths.append(str(path))
    return paths


@pytest.mark.parametrize("shards", [1, 2, 3, 20])
def test_sharded_answers_equal_one_index_over_all_documents(client, paths, shards, tmp_path):
    index_folder = tmp_path / "indexes"
    index_folder.mkdir()
    sharded = ShardedIndex(client, paths, shards, str(index_folder))
    # Each shard was built on its own worker and stays there.
    assert len(set(sharded.homes)) == min(shards, 2)
    holders = client.who_has(sharded.shards)
    assert [holders[shard.key] for shard in sharded.shards] == [(home,) for home in sharded.homes]

    whole = MultiFMIndex(DOCUMENTS)
    assert sharded.count(PATTERNS) == [whole.count(pattern) for pattern in PATTERNS]
    assert sharded.locate(PATTERNS) == [whole.locate(pattern) for pattern in PATTERNS]

    # Opened again, the shards load from the files saved the first time,
    # which stay as they were.
    saved = {path: path.stat().st_mtime_ns for path in index_folder.iterdir()}
    assert len(saved) == len(sharded.shards)
    reopened = ShardedIndex(client, paths, shards, str(index_folder))
    assert reopened.count(PATTERNS) == [whole.count(pattern) for pattern in PATTERNS]
    assert {path: path.stat().st_mtime_ns for path in index_folder.iterdir()} == saved


def test_readme_command_runs_as_a_script():
    """The command the README shows. Run as __main__, the example's functions
    are pickled by value, which works only if the index classes they name
    are found by reference in the workers."""
    # In a session of its own, so that a hang ends with the whole cluster killed.
    with subprocess.Popen(
        [sys.executable, "examples/dask_shards.py", "--workers", "2"],
        cwd=ROOT,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    ) as child:
        try:
            stdout, stderr = child.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            raise
    assert child.returncode == 0, stderr
    assert "4 shards on 2 worker processes" in stdout
    assert "shards opened again in" in stdout
    assert "'import asyncio' in " in stdout
    assert "counted 5000 patterns" in stdout
