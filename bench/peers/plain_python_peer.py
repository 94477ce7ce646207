"""Plain Python as a benchmark peer: str methods over the corpus string.

    python plain_python_peer.py WIDTH CORPUS

Loads the corpus and answers commands (serve.py) by scanning the string:
    count       overlapping occurrences by a str.find loop
    locate      their positions, by the same loop
    str_count   str.count (non-overlapping occurrences); its answers are
                checked against the find loop before its time is reported:
                equal for a pattern that cannot overlap itself, no larger
                otherwise
    contains    the `in` operator
    startswith  str.startswith
"""

import sys
import time

from query_file import read_corpus, read_queries, write_positions, write_values
from serve import say, serve


def find_all(text, pattern):
    positions, at = [], text.find(pattern)
    while at != -1:
        positions.append(at)
        at = text.find(pattern, at + 1)
    return positions


def find_count(text, pattern):
    found, at = 0, text.find(pattern)
    while at != -1:
        found += 1
        at = text.find(pattern, at + 1)
    return found


def can_overlap(pattern):
    return any(pattern[:k] == pattern[-k:] for k in range(1, len(pattern)))


def main():
    width, path = int(sys.argv[1]), sys.argv[2]
    text = read_corpus(path, width)
    say({"length": len(text)})

    runs = {
        "count": (lambda patterns: [find_count(text, p) for p in patterns], write_values),
        "locate": (lambda patterns: [find_all(text, p) for p in patterns], write_positions),
        "contains": (lambda patterns: [p in text for p in patterns], write_values),
        "startswith": (lambda patterns: [text.startswith(p) for p in patterns], write_values),
    }

    def answer(name):
        run, write = runs[name]

        def handler(queries, answers):
            patterns = read_queries(queries, width)
            start = time.perf_counter()
            found = run(patterns)
            seconds = time.perf_counter() - start
            write(answers, found)
            items = sum(map(len, found)) if write is write_positions else len(patterns)
            return {"seconds": seconds, "items": items}

        return handler

    def str_count(queries):
        patterns = read_queries(queries, width)
        start = time.perf_counter()
        found = [text.count(p) for p in patterns]
        seconds = time.perf_counter() - start
        for pattern, count in zip(patterns, found, strict=True):
            overlapping = find_count(text, pattern)
            if count != overlapping and not (can_overlap(pattern) and count < overlapping):
                raise SystemExit(f"str.count({pattern!r}) = {count}, but it occurs {overlapping} times")
        return {"seconds": seconds, "items": len(patterns)}

    serve({**{name: answer(name) for name in runs}, "str_count": str_count})


if __name__ == "__main__":
    main()
