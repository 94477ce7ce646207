"""Checks that memory stays flat while textrove is used at length.

Three workloads, each run once to warm up and then measured: a million
queries (every query method, both classes, all widths, failing calls
included), 10,000 index constructions (failing ones included) and 100,000
iterators created, partly advanced and dropped. After each, three figures
must be back near where they started:
  - resident memory (from /proc), which every kind of leak shows in the end;
  - bytes held through malloc (glibc's mallinfo2), where the C++ core
    allocates: a lost index or result vector shows at once;
  - Python memory blocks (sys.getallocatedblocks), where a leaked reference
    keeps an object alive.

    python scripts/leak_check.py            # the full counts
    python scripts/leak_check.py --short    # a twentieth of them (CI)
"""

import argparse
import ctypes
import gc
import os
import random
import sys

from textrove import FMIndex, MultiFMIndex

# Bounds on the growth over one measured workload.
RSS_BOUND = 16 << 20
MALLOC_BOUND = 1 << 20
BLOCKS_BOUND = 2_000


class MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


LIBC = ctypes.CDLL(None)
LIBC.mallinfo2.restype = MallInfo2


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def malloc_bytes() -> int:
    info = LIBC.mallinfo2()
    return info.uordblks + info.hblkhd  # small chunks in use + mmapped chunks


def measure():
    gc.collect()
    return resident_bytes(), malloc_bytes(), sys.getallocatedblocks()


def random_text(rng: random.Random, alphabet: str, length: int) -> str:
    return "".join(rng.choices(alphabet, k=length))


ALPHABETS = ("abc", "ab\u0100", "ab\U0001f600")
PATTERNS = ("a", "ab", "ba", "", "abc", "\u0100", "\U0001f600", "zz")


def make_indexes(rng):
    texts = [random_text(rng, alphabet, 3_000) for alphabet in ALPHABETS]
    documents = [[random_text(rng, alphabet, rng.randint(0, 60)) for _ in range(50)] for alphabet in ALPHABETS]
    return [FMIndex(text) for text in texts] + [MultiFMIndex(docs) for docs in documents]


def queries(indexes, count):
    """`count` queries spread over all methods, with one in ten failing."""
    methods = []
    for index in indexes:
        names = ["count", "locate", "contains", "startswith", "endswith"]
        if isinstance(index, MultiFMIndex):
            names.append("count_all")
        methods += [getattr(index, name) for name in names]
    done = 0
    while done < count:
        for method in methods:
            for pattern in PATTERNS:
                method(pattern)
            try:
                method(None)
            except TypeError:
                pass
            done += len(PATTERNS) + 1


def constructions(rng, count):
    """`count` constructions of both classes, with one in ten failing."""
    for i in range(count):
        alphabet = ALPHABETS[i % 3]
        if i % 10 == 9:
            for bad in (lambda: FMIndex(b"abc"), lambda: MultiFMIndex(["ab", 1])):
                try:
                    bad()
                except TypeError:
                    pass
        elif i % 2:
            FMIndex(random_text(rng, alphabet, rng.randint(0, 400)))
        else:
            MultiFMIndex([random_text(rng, alphabet, rng.randint(0, 40)) for _ in range(rng.randint(0, 10))])


def iterators(indexes, count):
    """`count` iterators, over indexes and their copies, advanced 0 to 3
    steps, some exhausted, then dropped."""
    sources = indexes + [index.__copy__() for index in indexes]
    for i in range(count):
        iterator = sources[i % len(sources)].iter_locate(PATTERNS[i % len(PATTERNS)])
        for _ in range(i % 4):
            next(iterator, None)
        if i % 50 == 0:
            for _ in iterator:
                pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short", action="store_true", help="run a twentieth of the counts")
    scale = 20 if parser.parse_args().short else 1
    rng = random.Random(2024)
    indexes = make_indexes(rng)
    workloads = [
        ("queries", 1_000_000 // scale, lambda n: queries(indexes, n)),
        ("constructions", 10_000 // scale, lambda n: constructions(rng, n)),
        ("iterators", 100_000 // scale, lambda n: iterators(indexes, n)),
    ]
    failed = False
    for name, count, run in workloads:
        run(count // 10)  # warm-up: caches, free lists and allocator pools fill here
        before = measure()
        run(count)
        after = measure()
        rss, malloc, blocks = (a - b for a, b in zip(after, before, strict=True))
        flat = rss <= RSS_BOUND and malloc <= MALLOC_BOUND and blocks <= BLOCKS_BOUND
        failed |= not flat
        print(
            f"{name:>13} x{count:<9,} resident {rss / 2**20:+8.2f} MiB   malloc {malloc / 2**10:+9.1f} KiB   "
            f"Python blocks {blocks:+6}   {'flat' if flat else 'GROWING'}"
        )
    print(f"final resident memory {resident_bytes() / 2**20:.1f} MiB")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
