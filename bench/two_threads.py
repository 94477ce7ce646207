"""Times one batch of queries: in the calling thread, or split in halves
between two threads that start together."""

import threading
import time


def timed(run, patterns):
    """Answers `patterns` by `run`; returns the wall time and the answers."""
    start = time.perf_counter()
    answers = run(patterns)
    return time.perf_counter() - start, answers


def halves(patterns):
    return [patterns[: len(patterns) // 2], patterns[len(patterns) // 2 :]]


def split_between_two_threads(run, patterns):
    """Answers the first and second half of `patterns` by `run` in two
    threads released at once; returns the wall time from the release until
    both finished, and the answers in the order of `patterns`."""
    found = [None, None]
    barrier = threading.Barrier(3)

    def work(i, half):
        barrier.wait()
        found[i] = run(half)

    workers = [threading.Thread(target=work, args=(i, half)) for i, half in enumerate(halves(patterns))]
    for worker in workers:
        worker.start()
    barrier.wait()
    start = time.perf_counter()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start, found[0] + found[1]
