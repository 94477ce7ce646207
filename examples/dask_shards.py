"""Serving a corpus too big for one process: documents sharded across Dask workers.

The documents (here: files) are split into shards of consecutive documents.
Each shard is indexed once, inside a worker, as one MultiFMIndex saved to a
shard file in an index folder; from then on, workers load the shard files,
mapped, instead of indexing again, and the workers of one machine share the
pages of each file. Only file paths travel to the workers. A query is fanned
out to every shard, runs beside the shard's index, and the per-shard answers
are merged into global document numbers: a file's position in the list of
all paths.

Run here, the cluster is a dask.distributed LocalCluster of worker processes
on this machine. On a real cluster the same ShardedIndex works with a Client
connected to its scheduler, given paths that every worker can read.

    python examples/dask_shards.py [--workers N] [--shards S] [--patterns P] [--index-folder DIR]

indexes the running interpreter's standard library in S shards on N workers
(saving the shards in DIR, a temporary folder by default), opens them again
from their files, checks a few answers against one local MultiFMIndex, and
measures how many names per second the cluster counts in every document.
"""

import argparse
import hashlib
import itertools
import math
import pathlib
import random
import re
import tempfile
import time
from collections.abc import Callable, Sequence

from dask.distributed import Client, Future, LocalCluster, wait

from demo import standard_library_files
from textrove import MultiFMIndex


def build_shard(paths: Sequence[str]) -> MultiFMIndex:
    """Reads the shard's documents and indexes them."""
    return MultiFMIndex([pathlib.Path(path).read_text(encoding="utf-8", errors="surrogateescape") for path in paths])


def shard_file(index_folder: str, paths: Sequence[str]) -> str:
    """Where the index of the documents at `paths` is saved: named after their
    paths, sizes and modification times, so that a changed document or another
    split into shards is indexed anew."""
    identity = hashlib.sha256()
    for path in paths:
        status = pathlib.Path(path).stat()
        identity.update(f"{path}\0{status.st_size}\0{status.st_mtime_ns}\0".encode("utf-8", "surrogateescape"))
    return str(pathlib.Path(index_folder) / f"shard-{identity.hexdigest()[:32]}.trv")


def open_shard(paths: Sequence[str], index_folder: str) -> MultiFMIndex:
    """Runs in a worker: loads the shard's saved index, mapped, or builds it
    there and saves it for the next time."""
    file = shard_file(index_folder, paths)
    if pathlib.Path(file).exists():
        return MultiFMIndex.load(file)
    index = build_shard(paths)
    index.save(file)
    return index


def count_in_shard(index: MultiFMIndex, patterns: Sequence[str]) -> list[dict[int, int]]:
    return [index.count(pattern) for pattern in patterns]


def locate_in_shard(index: MultiFMIndex, patterns: Sequence[str]) -> list[dict[int, list[int]]]:
    return [index.locate(pattern) for pattern in patterns]


class ShardedIndex:
    """A MultiFMIndex over documents spread across the workers of a Dask cluster.

    Shard k holds a run of consecutive documents starting at global document
    number first[k], so its document d is global document first[k] + d. Each
    shard is pinned to one worker, round robin; queries on a shard run on that
    worker, so an index never travels.
    """

    def __init__(self, client: Client, paths: Sequence[str], shards: int, index_folder: str):
        size = max(1, math.ceil(len(paths) / shards))
        runs = [list(paths[start : start + size]) for start in range(0, len(paths), size)]
        workers = sorted(client.scheduler_info()["workers"])
        self.client = client
        self.first = list(itertools.accumulate(map(len, runs), initial=0))[:-1]
        self.homes = [workers[k % len(workers)] for k in range(len(runs))]
        self.shards = [
            client.submit(open_shard, run, index_folder, workers=[home], pure=False)
            for run, home in zip(runs, self.homes, strict=True)
        ]
        wait(self.shards)

    def _fan_out[Answer](
        self, query: Callable[[MultiFMIndex, Sequence[str]], list[dict[int, Answer]]], patterns: Sequence[str]
    ) -> list[dict[int, Answer]]:
        """Asks every shard about all patterns at once; per pattern, the
        shards' answers merged under global document numbers."""
        futures: list[Future[list[dict[int, Answer]]]] = [
            self.client.submit(query, shard, patterns, workers=[home], pure=False)
            for shard, home in zip(self.shards, self.homes, strict=True)
        ]
        per_shard: list[list[dict[int, Answer]]] = self.client.gather(futures)
        return [
            {
                first + d: answer
                for first, answers in zip(self.first, per_shard, strict=True)
                for d, answer in answers[i].items()
            }
            for i in range(len(patterns))
        ]

    def count(self, patterns: Sequence[str]) -> list[dict[int, int]]:
        """Per pattern, {document: occurrences} as MultiFMIndex.count gives it."""
        return self._fan_out(count_in_shard, patterns)

    def locate(self, patterns: Sequence[str]) -> list[dict[int, list[int]]]:
        """Per pattern, {document: offsets} as MultiFMIndex.locate gives it."""
        return self._fan_out(locate_in_shard, patterns)


def local_cluster(workers: int) -> LocalCluster:
    """Worker processes of one thread each, reachable on this machine only."""
    return LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    )


def sample_names(documents: Sequence[str], count: int, seed: int = 1) -> list[str]:
    """Names of 8 characters or more, drawn alike from those the documents use:
    what someone searching code types."""
    names = sorted({name for document in documents for name in re.findall(r"[A-Za-z_]\w{7,}", document)})
    rng = random.Random(seed)
    return [rng.choice(names) for _ in range(count)]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--shards", type=int, default=4)
    parser.add_argument("--patterns", type=int, default=5000)
    parser.add_argument("--batch", type=int, default=1000, help="patterns sent to the shards in one task")
    parser.add_argument("--index-folder", help="where the shards' indexes are saved (default: a temporary folder)")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="textrove-shards-") as temporary:
        serve(options, options.index_folder or temporary)


def serve(options: argparse.Namespace, index_folder: str) -> None:

    root, files = standard_library_files(include_tests=False)
    paths = [str(path) for path in files]
    documents = [path.read_text(encoding="utf-8", errors="surrogateescape") for path in files]
    patterns = sample_names(documents, options.patterns)
    print(
        f"{len(paths)} files, {sum(map(len, documents)) / 1e6:.1f} M characters, "
        f"{options.shards} shards on {options.workers} worker processes"
    )

    with local_cluster(options.workers) as cluster, Client(cluster) as client:
        start = time.perf_counter()
        sharded = ShardedIndex(client, paths, options.shards, index_folder)
        print(f"  shards opened in {time.perf_counter() - start:.2f} s (built and saved unless saved before)")
        start = time.perf_counter()
        sharded = ShardedIndex(client, paths, options.shards, index_folder)
        print(f"  shards opened again in {time.perf_counter() - start:.2f} s (loaded from their files)")

        whole = MultiFMIndex(documents)
        checked = patterns[:50] + ["import asyncio", "xyzzy"]
        assert sharded.count(checked) == [whole.count(pattern) for pattern in checked]
        assert sharded.locate(checked) == [whole.locate(pattern) for pattern in checked]
        (asyncio_files,) = sharded.count(["import asyncio"])
        print(f"  'import asyncio' in {', '.join(str(files[d].relative_to(root)) for d in sorted(asyncio_files))}")

        start = time.perf_counter()
        for first in range(0, len(patterns), options.batch):
            sharded.count(patterns[first : first + options.batch])
        seconds = time.perf_counter() - start
        print(f"  counted {len(patterns)} patterns in {seconds:.2f} s: {len(patterns) / seconds:,.0f} patterns/s")


if __name__ == "__main__":
    main()
