"""Medians and ratios over the raw figures that measure.py writes: what the
report and the plots share."""

import statistics

INDEX_PEERS = ("textrove", "sdsl-huff", "sdsl-wm", "sdsl-rrr")
BUILD_PEERS = (*INDEX_PEERS, "divsufsort")
COUNT_LENGTHS = (4, 8, 16, 32)
PEER_LABELS = {
    "textrove": "textrove",
    "sdsl-huff": "sdsl wt_huff",
    "sdsl-wm": "sdsl wm_int",
    "sdsl-rrr": "sdsl wt_huff<rrr>",
    "divsufsort": "divsufsort64 (SA only)",
    "python": "plain Python",
    "sqlite-fts5": "SQLite FTS5",
}


def median(values):
    return statistics.median(values)


def build(corpus: dict, peer: str, field: str) -> float | None:
    """Median of a build figure; per character for the byte figures."""
    runs = corpus["build"].get(peer)
    if not runs or field not in runs[0]:
        return None
    value = median(run[field] for run in runs)
    return value / corpus["corpus"]["length"] if field.endswith("bytes") else value


def query(corpus: dict, query_set: str, peer: str) -> float:
    """Median µs per query (per occurrence for locate, per item for iterate)."""
    return median(corpus["query"][query_set][peer])


def best_sdsl(corpus: dict, query_set: str) -> float:
    return min(query(corpus, query_set, peer) for peer in INDEX_PEERS[1:])


def thread_speedup(corpus: dict, key: str, peer: str = "textrove") -> float:
    """Throughput of two threads relative to one: the median of the rounds' ratios."""
    return median(run["seconds_1"] / run["seconds_2"] for run in corpus["threads"][key][peer])


def bulk_ratio(corpus: dict) -> float:
    """locate of the most frequent code unit ÷ item(): the median of the rounds' ratios."""
    return median(run["locate_seconds"] / run["item_seconds"] for run in corpus["bulk"])


def plain(corpus: dict, command: str, peer: str) -> float:
    return median(corpus["plain"][command][peer])
