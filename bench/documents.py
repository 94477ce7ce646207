"""textrove's MultiFMIndex against SQLite FTS5 and plain Python on many
documents: the running interpreter's standard-library sources, one document
per file.

    python bench/documents.py ROUND [--smoke]

Builds a MultiFMIndex and an in-memory FTS5 table (trigram tokenizer,
case-sensitive, so that a quoted pattern matches exactly its substrings),
each with its time and peak resident memory above the size before it. Then
each peer, in an order rotated by ROUND, finds for every query the number of
documents containing it: len(MultiFMIndex.count(p)), an FTS5 MATCH of the
quoted pattern, and `p in document` over every document. The queries are
substrings of 8 characters occurring at most 1,000 times in all (counted by
MultiFMIndex.count_all: every peer's answers are then checked against plain
Python's). The answers are compared before the JSON line of figures is
printed.
"""

import pathlib
import random
import re
import sqlite3
import sys
import sysconfig
import time

from process_memory import peak_bytes, reset_peak, resident_bytes
from serve import say
from textrove import MultiFMIndex

SEED = 20_240_614
PATTERN_LENGTH = 8
MAX_OCCURRENCES = 1_000


def standard_library(smoke: bool) -> list[str]:
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    files = sorted(p for p in root.rglob("*.py") if "site-packages" not in p.relative_to(root).parts)
    # Undecodable bytes become U+FFFD: SQLite takes no lone surrogates.
    return [path.read_text(encoding="utf-8", errors="replace") for path in files[: 200 if smoke else None]]


def patterns(documents: list[str], index: MultiFMIndex, count: int) -> list[str]:
    """Substrings at uniformly drawn positions of all the documents' text,
    kept when they occur at most MAX_OCCURRENCES times in all."""
    rng = random.Random(SEED)
    long_enough = [d for d in documents if len(d) >= PATTERN_LENGTH]
    weights = [len(d) - PATTERN_LENGTH + 1 for d in long_enough]
    chosen = []
    while len(chosen) < count:
        document = rng.choices(long_enough, weights)[0]
        start = rng.randrange(len(document) - PATTERN_LENGTH + 1)
        pattern = document[start : start + PATTERN_LENGTH]
        if index.count_all(pattern) <= MAX_OCCURRENCES:
            chosen.append(pattern)
    return chosen


def code_unit_bytes(documents: list[str]) -> int:
    """The width of the index: that of the widest document."""
    for width, wider in ((4, "[\U00010000-\U0010ffff]"), (2, "[\u0100-\uffff]")):
        if any(re.search(wider, d) for d in documents):
            return width
    return 1


def measured_build(build):
    before = resident_bytes()
    reset_peak()
    start = time.perf_counter()
    built = build()
    seconds = time.perf_counter() - start
    peak = peak_bytes()
    return built, {
        "build_seconds": seconds,
        "build_peak_bytes": peak - before,
        "retained_bytes": resident_bytes() - before,
    }


def fts5_table(documents):
    database = sqlite3.connect(":memory:")
    database.execute('CREATE VIRTUAL TABLE documents USING fts5(body, tokenize="trigram case_sensitive 1")')
    database.executemany("INSERT INTO documents(body) VALUES (?)", ((d,) for d in documents))
    database.commit()
    return database


def main():
    round_number, smoke = int(sys.argv[1]), "--smoke" in sys.argv
    documents = standard_library(smoke)
    index, index_build = measured_build(lambda: MultiFMIndex(documents))
    database, fts5_build = measured_build(lambda: fts5_table(documents))
    queries = patterns(documents, index, 30 if smoke else 300)

    def fts5_count(pattern):
        phrase = '"' + pattern.replace('"', '""') + '"'
        return database.execute("SELECT count(*) FROM documents WHERE documents MATCH ?", (phrase,)).fetchone()[0]

    peers = {
        "textrove": lambda p: len(index.count(p)),
        "sqlite-fts5": fts5_count,
        "python": lambda p: sum(p in d for d in documents),
    }
    seconds, answers = {}, {}
    names = list(peers)
    for name in names[round_number % 3 :] + names[: round_number % 3]:
        start = time.perf_counter()
        answers[name] = [peers[name](p) for p in queries]
        seconds[name] = time.perf_counter() - start
    for name in names:
        for pattern, expected, found in zip(queries, answers["python"], answers[name], strict=True):
            if found != expected:
                raise SystemExit(f"{name}: {found} documents contain {pattern!r}; expected {expected}")
    say(
        {
            "documents": len(documents),
            "characters": sum(map(len, documents)),
            "width": code_unit_bytes(documents),
            "sqlite": sqlite3.sqlite_version,
            "queries": len(queries),
            "build": {"textrove": index_build, "sqlite-fts5": fts5_build},
            "query_us": {name: s / len(queries) * 1e6 for name, s in seconds.items()},
        }
    )


if __name__ == "__main__":
    main()
