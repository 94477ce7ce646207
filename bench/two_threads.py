"""Runs one batch of queries split between two threads that start together."""

import threading
import time


def split_between_two_threads(run, patterns):
    """Answers the first and second half of `patterns` by `run` in two
    threads released at once; returns the wall time from the release until
    both finished, and the answers in the order of `patterns`."""
    halves = [patterns[: len(patterns) // 2], patterns[len(patterns) // 2:]]
    found = [None, None]
    barrier = threading.Barrier(3)

    def work(i):
        barrier.wait()
        found[i] = run(halves[i])

    workers = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for worker in workers:
        worker.start()
    barrier.wait()
    start = time.perf_counter()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start, found[0] + found[1]
