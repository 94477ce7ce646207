"""The query sets of one corpus, drawn with a fixed seed.

    count-M    random substrings of length M (uniform starting positions)
    absent-16  random substrings of length 16 with one code unit replaced by
               another one of the text, kept only when the result occurs
               nowhere in the text
    locate-8   random substrings of length 8 occurring at most 1,000 times,
               until 50,000 occurrences are reached
    plain-count-8, plain-locate-8
               the first 10 patterns of count-8 and of locate-8, for the
               plain-Python peer, whose every query scans the whole text

Occurrence is decided by hashing every substring of the text of the same
length (numpy, 64-bit polynomial hashes): a pattern whose hash is absent does
not occur, and a hash count bounds the true count from above, so both
selections are exact in the direction that matters.
"""

import pathlib
import zlib

import numpy as np

from query_file import write_queries

SEED = 20_240_614
COUNT_LENGTHS = (4, 8, 16, 32)
ABSENT_LENGTH = 16
LOCATE_LENGTH = 8
LOCATE_MAX_COUNT = 1_000
LOCATE_MAX_OCCURRENCES = 50_000
PLAIN_PATTERNS = 10
BASE = np.uint64(0x9E3779B97F4A7C15)
DTYPE = {1: "<u1", 2: "<u2", 4: "<u4"}


def _rng(name: str) -> np.random.Generator:
    return np.random.default_rng([SEED, zlib.crc32(name.encode())])


def _hashes(rows: np.ndarray) -> np.ndarray:
    """Hash of each row of a 2-d array of code units."""
    h = np.zeros(rows.shape[0], dtype=np.uint64)
    for column in rows.T:
        h = h * BASE + column.astype(np.uint64)
    return h


def _sorted_substring_hashes(codes: np.ndarray, m: int) -> np.ndarray:
    n = len(codes) - m + 1
    h = np.zeros(n, dtype=np.uint64)
    for j in range(m):
        h *= BASE
        h += codes[j : j + n].astype(np.uint64)
    h.sort()
    return h


def _substrings(codes: np.ndarray, starts: np.ndarray, m: int) -> np.ndarray:
    return codes[starts[:, None] + np.arange(m)]


def _absent(codes: np.ndarray, count: int, m: int) -> np.ndarray:
    rng = _rng(f"absent-{m}")
    present = _sorted_substring_hashes(codes, m)
    found = []
    while sum(map(len, found)) < count:
        rows = _substrings(codes, rng.integers(0, len(codes) - m + 1, count), m)
        columns = rng.integers(0, m, count)
        replacements = codes[rng.integers(0, len(codes), count)]
        changed = rows[np.arange(count), columns] != replacements
        rows[np.arange(count), columns] = replacements
        h = _hashes(rows)
        at = np.minimum(np.searchsorted(present, h), len(present) - 1)
        found.append(rows[changed & (present[at] != h)])
    return np.concatenate(found)[:count]


def _locate(codes: np.ndarray, count: int, m: int) -> np.ndarray:
    rng = _rng(f"locate-{m}")
    grams = _sorted_substring_hashes(codes, m)
    rows = _substrings(codes, rng.integers(0, len(codes) - m + 1, 4 * count), m)
    h = _hashes(rows)
    occurrences = np.searchsorted(grams, h, side="right") - np.searchsorted(grams, h, side="left")
    rows, occurrences = rows[occurrences <= LOCATE_MAX_COUNT], occurrences[occurrences <= LOCATE_MAX_COUNT]
    within = np.cumsum(occurrences) <= LOCATE_MAX_OCCURRENCES
    return rows[within][:count]


def prepare(corpus: pathlib.Path, width: int, count: int) -> dict[str, pathlib.Path]:
    """Writes the query sets of `count` patterns each (once); returns their paths by name."""
    folder = corpus.parent.parent / "queries" / f"{corpus.stem}-{count}"
    names = [f"count-{m}" for m in COUNT_LENGTHS] + [
        f"absent-{ABSENT_LENGTH}",
        f"locate-{LOCATE_LENGTH}",
        "plain-count-8",
        "plain-locate-8",
    ]
    paths = {name: folder / f"{name}.bin" for name in names}
    if all(path.exists() for path in paths.values()):
        return paths
    codes = np.fromfile(corpus, dtype=DTYPE[width])
    sets = {}
    for m in COUNT_LENGTHS:
        sets[f"count-{m}"] = _substrings(codes, _rng(f"count-{m}").integers(0, len(codes) - m + 1, count), m)
    sets[f"absent-{ABSENT_LENGTH}"] = _absent(codes, count, ABSENT_LENGTH)
    sets[f"locate-{LOCATE_LENGTH}"] = _locate(codes, count, LOCATE_LENGTH)
    sets["plain-count-8"] = sets["count-8"][:PLAIN_PATTERNS]
    sets["plain-locate-8"] = sets[f"locate-{LOCATE_LENGTH}"][:PLAIN_PATTERNS]
    folder.mkdir(parents=True, exist_ok=True)
    for name, rows in sets.items():
        patterns = [row.astype(DTYPE[width]).tobytes() for row in rows]
        write_queries(paths[name], patterns, width)
    return paths
