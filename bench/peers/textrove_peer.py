"""textrove as a benchmark peer.

    python textrove_peer.py WIDTH CORPUS

Builds an FMIndex over the corpus, printing the build's figures: its time,
the peak resident memory above the resident size before it, the resident
memory that the index retains (resident size after the build minus the size
before it, the text held throughout), both as it stands right after the build
and once freed heap pages are returned (`malloc_trim`), and the index's own
account of its size (sys.getsizeof). Then it answers commands (serve.py).
Each times its queries alone and writes its answers afterwards:
    count, locate         as sdsl_peer.cpp does
    contains, startswith  yes/no answers
    iterate               positions through iter_locate, per item
    threads OP            the queries of OP (count or locate) by one thread,
                          then split between two threads sharing the index
    bulk                  locate of the text's most frequent code unit
                          against item(), reading the whole text back
"""

import collections
import re
import sys
import time

from process_memory import peak_bytes, reset_peak, resident_bytes, untrimmed_resident_bytes
from query_file import read_corpus, read_queries, write_positions, write_values
from serve import say, serve
from textrove import FMIndex
from two_threads import split_between_two_threads, timed

WIDEST = {1: "\u00ff", 2: "\uffff", 4: "\U0010ffff"}


def check_width(text: str, width: int) -> None:
    """The text must be a string of exactly `width` bytes per character."""
    narrower = {1: None, 2: "\u00ff", 4: "\uffff"}[width]
    if re.search(f"[^\\x00-{WIDEST[width]}]", text) or (narrower and not re.search(f"[^\\x00-{narrower}]", text)):
        raise SystemExit(f"the corpus is not a {8 * width}-bit string")


def main():
    width, path = int(sys.argv[1]), sys.argv[2]
    text = read_corpus(path, width)
    check_width(text, width)
    before = resident_bytes()
    reset_peak()
    start = time.perf_counter()
    index = FMIndex(text)
    seconds = time.perf_counter() - start
    peak = peak_bytes()
    untrimmed = untrimmed_resident_bytes() - before
    say(
        {
            "build_seconds": seconds,
            "build_peak_bytes": peak - before,
            "untrimmed_retained_bytes": untrimmed,
            "retained_bytes": resident_bytes() - before,
            "size_in_bytes": sys.getsizeof(index),
            "length": len(index),
        }
    )

    runs = {
        "count": lambda patterns: [index.count(p) for p in patterns],
        "locate": lambda patterns: [index.locate(p) for p in patterns],
        "contains": lambda patterns: [index.contains(p) for p in patterns],
        "startswith": lambda patterns: [index.startswith(p) for p in patterns],
        "iterate": lambda patterns: [list(index.iter_locate(p)) for p in patterns],
    }
    writers = {
        "count": write_values,
        "contains": write_values,
        "startswith": write_values,
        "locate": write_positions,
        "iterate": write_positions,
    }

    def answer(name):
        def handler(queries, answers):
            patterns = read_queries(queries, width)
            seconds, found = timed(runs[name], patterns)
            writers[name](answers, found)
            items = sum(map(len, found)) if writers[name] is write_positions else len(patterns)
            return {"seconds": seconds, "items": items}

        return handler

    def threads(name, queries):
        patterns = read_queries(queries, width)
        one_seconds, expected = timed(runs[name], patterns)
        two_seconds, found = split_between_two_threads(runs[name], patterns)
        if found != expected:
            raise SystemExit("two threads answered differently from one")
        return {"seconds_1": one_seconds, "seconds_2": two_seconds, "items": len(patterns)}

    def bulk():
        frequent = collections.Counter(text[:: max(1, len(text) // 1_000_000)]).most_common(1)[0][0]
        locate_seconds, positions = timed(index.locate, frequent)
        item_seconds, read_back = timed(lambda _: index.item(), None)
        if read_back != text or len(positions) != text.count(frequent):
            raise SystemExit("bulk answers differ from the text")
        return {"locate_seconds": locate_seconds, "item_seconds": item_seconds, "occurrences": len(positions)}

    serve({**{name: answer(name) for name in runs}, "threads": threads, "bulk": bulk})


if __name__ == "__main__":
    main()
