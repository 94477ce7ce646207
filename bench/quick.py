"""Quick figures for one build, on real 8-bit text found on this machine.

Takes SIZE million characters of the machine's plain-text files (sources,
headers, documentation: machine_text.py), builds an FMIndex and a
MultiFMIndex (one document per 64 KB slice) and reports build time, count
time by pattern length, and the cost per occurrence of locate and of the two
iterators. Patterns are random substrings (fixed seed); locate patterns are
those with 1 to 1,000 occurrences. Times are process CPU time. Peak memory:
run it under /usr/bin/time -v.

    python bench/quick.py SIZE_IN_MILLIONS
"""

import itertools
import random
import sys
import time

from machine_text import machine_text
from textrove import FMIndex, MultiFMIndex


def per_call(function, arguments):
    start = time.process_time()
    results = [function(argument) for argument in arguments]
    return results, (time.process_time() - start) / len(arguments)


def main():
    size = int(float(sys.argv[1]) * 1e6)
    text, unrepeated = machine_text(size)
    if unrepeated < size:
        print(f"The machine has only {unrepeated:,} characters of plain text: repeated to fill {size:,}.")
    start = time.process_time()
    fm = FMIndex(text)
    print(f"FMIndex over {len(text) / 1e6:.0f} M characters: built in {time.process_time() - start:.2f} s")

    rng = random.Random(42)
    for length in (4, 8, 16, 32):
        patterns = [text[i : i + length] for i in (rng.randrange(len(text) - length) for _ in range(10_000))]
        _, seconds = per_call(fm.count, patterns)
        print(f"  count, m = {length:>2}: {seconds * 1e6:6.2f} µs per query")

    candidates = (text[i : i + 12] for i in (rng.randrange(len(text) - 12) for _ in range(20_000)))
    patterns = list(itertools.islice((p for p in candidates if 1 <= fm.count(p) <= 1000), 500))
    located, locate_seconds = per_call(fm.locate, patterns)
    iterated, iterate_seconds = per_call(lambda p, index=fm: list(index.iter_locate(p)), patterns)
    assert iterated == located
    per_occurrence = len(patterns) / sum(map(len, located)) * 1e6
    print(
        f"  locate: {locate_seconds * per_occurrence:.2f} µs per occurrence; "
        f"iter_locate: {iterate_seconds * per_occurrence:.2f} µs per item ({sum(map(len, located))} occurrences)"
    )
    del fm

    slice_size = 65_536
    documents = [text[i : i + slice_size] for i in range(0, len(text), slice_size)]
    start = time.process_time()
    mfm = MultiFMIndex(documents)
    print(f"MultiFMIndex over {len(documents)} documents: built in {time.process_time() - start:.2f} s")
    per_document, locate_seconds = per_call(mfm.locate, patterns)
    pairs, iterate_seconds = per_call(lambda p: list(mfm.iter_locate(p)), patterns)
    for hits, offsets in zip(pairs, per_document, strict=True):
        assert sorted(hits) == sorted((doc, offset) for doc, found in offsets.items() for offset in found)
    occurrences = sum(map(len, pairs))
    per_occurrence = len(patterns) / occurrences * 1e6
    print(
        f"  locate: {locate_seconds * per_occurrence:.2f} µs per occurrence; "
        f"iter_locate: {iterate_seconds * per_occurrence:.2f} µs per item ({occurrences} occurrences)"
    )


if __name__ == "__main__":
    main()
