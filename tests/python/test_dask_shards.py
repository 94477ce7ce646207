"""The Dask example: documents sharded across the worker processes of a
LocalCluster answer as one MultiFMIndex over all of them."""

import pathlib
import sys

import pytest
from dask.distributed import Client

from textrove import MultiFMIndex

# Worker processes start with the parent's sys.path, so they import the
# example module too.
sys.path.insert(0, str(pathlib.Path(__file__).parents[2] / "examples"))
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
def test_sharded_answers_equal_one_index_over_all_documents(client, paths, shards):
    sharded = ShardedIndex(client, paths, shards)
    # Each shard was built on its own worker and stays there.
    assert len(set(sharded.homes)) == min(shards, 2)
    holders = client.who_has(sharded.shards)
    assert [holders[shard.key] for shard in sharded.shards] == [(home,) for home in sharded.homes]

    whole = MultiFMIndex(DOCUMENTS)
    assert sharded.count(PATTERNS) == [whole.count(pattern) for pattern in PATTERNS]
    assert sharded.locate(PATTERNS) == [whole.locate(pattern) for pattern in PATTERNS]
