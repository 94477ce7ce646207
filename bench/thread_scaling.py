"""Two threads on one FMIndex against one thread, with two forked processes
as the control: the processes share the index's pages but not the
interpreter lock, so where they scale and the threads do not, the lock is
what serialises; where neither scales, the machine is (other jobs on the
cores, memory bandwidth). Median of 5 rounds; each round's one-thread time
is the mean of a run before and after the parallel ones.

    python bench/thread_scaling.py CORPUS.bin QUERY_DIR

CORPUS.bin and QUERY_DIR are an 8-bit corpus and its query sets as bench/run
prepares them (bench/data/corpora, bench/data/queries).
"""

import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from query_file import read_corpus, read_queries  # noqa: E402
from textrove import FMIndex  # noqa: E402
from two_threads import halves, split_between_two_threads, timed  # noqa: E402


def two_processes(run, patterns):
    go_read, go_write = os.pipe()
    children = []
    for half in halves(patterns):
        pid = os.fork()
        if pid == 0:
            os.read(go_read, 1)
            run(half)
            os._exit(0)
        children.append(pid)
    start = time.perf_counter()
    os.write(go_write, b"go")
    for pid in children:
        os.waitpid(pid, 0)
    return time.perf_counter() - start


def main():
    corpus, query_dir = sys.argv[1], pathlib.Path(sys.argv[2])
    index = FMIndex(read_corpus(corpus, 1))
    runs = {
        "count": lambda patterns: [index.count(p) for p in patterns],
        "locate": lambda patterns: [index.locate(p) for p in patterns],
    }
    for name, query_set in (("count", "count-32"), ("locate", "locate-8")):
        patterns = read_queries(query_dir / f"{query_set}.bin", 1)
        run = runs[name]
        timed(run, patterns)  # warm-up
        speedups = {"threads": [], "processes": []}
        for _ in range(5):
            before, _ = timed(run, patterns)
            threads, _ = split_between_two_threads(run, patterns)
            processes = two_processes(run, patterns)
            after, _ = timed(run, patterns)
            one = (before + after) / 2
            speedups["threads"].append(one / threads)
            speedups["processes"].append(one / processes)
        print(
            f"{name} {query_set}: one thread {one * 1e6 / len(patterns):.1f} µs/query; "
            f"2 threads {statistics.median(speedups['threads']):.2f}x; "
            f"2 processes {statistics.median(speedups['processes']):.2f}x; "
            f"load average {os.getloadavg()[0]:.1f}",
            flush=True,
        )


if __name__ == "__main__":
    main()
