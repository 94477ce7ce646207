"""Writes the benchmark report (Markdown) and its plots from measure.py's JSON.

Usage: python bench/report.py RESULTS.json OUTPUT_DIR
"""

import json
import pathlib
import sys

import plots
import queries
from figures import (
    BUILD_PEERS,
    COUNT_LENGTHS,
    INDEX_PEERS,
    PEER_LABELS,
    best_sdsl,
    build,
    bulk_ratio,
    median,
    plain,
    query,
    thread_speedup,
)

PROSE_SOURCE_AND_MARKUP = ("prose", "source code", "markup")


def table(header: list[str], rows: list[list]) -> str:
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def number(value, digits=2) -> str:
    if value is None:
        return "—"
    if value >= 100:
        return f"{value:,.0f}"
    return f"{value:.{digits}f}"


def ratio(value) -> str:
    if value is None:
        return "—"
    return f"{value:,.0f}×" if value >= 100 else f"{value:.2f}×"


class Targets:
    """The performance targets: each gives a ratio per corpus, or None where
    it does not apply; `at_most` or `at_least` is the goal."""

    def __init__(self, results: dict):
        self.corpora = results["corpora"]
        self.rows = []

    def add(self, name: str, goal: str, applies, compute, at_most=None, at_least=None, shown=ratio):
        values = {c: (compute(figures) if applies(figures["corpus"]) else None) for c, figures in self.corpora.items()}
        measured = [v for v in values.values() if v is not None]
        met = all(v <= at_most for v in measured) if at_most is not None else all(v >= at_least for v in measured)
        self.rows.append([name, goal, *(shown(values[c]) for c in self.corpora), "met" if met else "**missed**"])

    def markdown(self) -> str:
        return table(["target", "goal", *self.corpora, ""], self.rows)


def worst_count_ratio(corpus, baseline):
    return max(query(corpus, f"count-{m}", "textrove") / baseline(corpus, f"count-{m}") for m in COUNT_LENGTHS)


def targets(results: dict) -> str:
    def eight_bit(c):
        return c["width"] == 1

    def wide(c):
        return c["width"] > 1

    def prose_source_or_markup(c):
        return c["width"] == 1 and c["kind"] in PROSE_SOURCE_AND_MARKUP

    def small_or_wide_alphabet(c):
        return not prose_source_or_markup(c)

    def every(c):
        return True

    def sdsl(peer):
        return lambda corpus, query_set: query(corpus, query_set, peer)

    t = Targets(results)
    t.add(
        "count, m = 4…32 (worst m), vs sdsl wt_huff",
        "≤ 0.80×",
        prose_source_or_markup,
        lambda c: worst_count_ratio(c, sdsl("sdsl-huff")),
        at_most=0.8,
    )
    t.add(
        "count, m = 4…32 (worst m), vs sdsl's best variant",
        "≤ 1.00×",
        small_or_wide_alphabet,
        lambda c: worst_count_ratio(c, best_sdsl),
        at_most=1.0,
    )
    t.add(
        "locate per occurrence vs sdsl's best variant",
        "≤ 0.50×",
        every,
        lambda c: query(c, "locate-8", "textrove") / best_sdsl(c, "locate-8"),
        at_most=0.5,
    )
    t.add(
        "iter_locate per item vs locate",
        "≤ 1.30×",
        every,
        lambda c: query(c, "iterate-8", "textrove") / query(c, "locate-8", "textrove"),
        at_most=1.3,
    )
    t.add("locate of the most frequent code unit vs item()", "≤ 2.00×", every, bulk_ratio, at_most=2.0)
    t.add(
        "index size after build, B/char (RSS, no malloc_trim), 8-bit",
        "≤ 1.30",
        eight_bit,
        lambda c: build(c, "textrove", "untrimmed_retained_bytes"),
        at_most=1.3,
        shown=number,
    )
    t.add(
        "index size after build, B/char (RSS, no malloc_trim), 16/32-bit",
        "≤ 2.50",
        wide,
        lambda c: build(c, "textrove", "untrimmed_retained_bytes"),
        at_most=2.5,
        shown=number,
    )
    t.add(
        "build time vs sdsl wt_huff (construct_im)",
        "≤ 0.62×",
        eight_bit,
        lambda c: build(c, "textrove", "build_seconds") / build(c, "sdsl-huff", "build_seconds"),
        at_most=0.62,
    )
    t.add(
        "build time vs divsufsort64's suffix array alone",
        "≤ 1.00×",
        eight_bit,
        lambda c: build(c, "textrove", "build_seconds") / build(c, "divsufsort", "build_seconds"),
        at_most=1.0,
    )
    t.add(
        "item() (reading the text back) vs the build",
        "≤ 0.30×",
        every,
        lambda c: median(run["item_seconds"] for run in c["bulk"]) / build(c, "textrove", "build_seconds"),
        at_most=0.3,
    )
    t.add(
        "peak RSS during build, B/char above the text",
        "≤ 6.50",
        every,
        lambda c: build(c, "textrove", "build_peak_bytes"),
        at_most=6.5,
        shown=number,
    )
    t.add(
        "2-thread throughput vs 1 thread, count m = 32",
        "≥ 1.80×",
        every,
        lambda c: thread_speedup(c, "count count-32"),
        at_least=1.8,
    )
    t.add(
        "2-thread throughput vs 1 thread, locate",
        "≥ 1.80×",
        every,
        lambda c: thread_speedup(c, "locate locate-8"),
        at_least=1.8,
    )
    t.add(
        "count speed vs the str.find loop, m = 8",
        "≥ 5,000×",
        every,
        lambda c: plain(c, "count", "python") / query(c, "count-8", "textrove"),
        at_least=5000,
    )
    return t.markdown()


def corpora_table(results: dict) -> str:
    rows = []
    for name, figures in results["corpora"].items():
        c = figures["corpus"]
        packages = ", ".join(f"{p['name']} {p['version']}" for p in c["packages"])
        rows.append(
            [
                f"`{name}`",
                c["kind"],
                c["description"],
                packages,
                f"{c['length']:,}",
                f"{8 * c['width']}-bit",
                f"{c['replaced']:,}",
            ]
        )
    return table(["corpus", "kind", "text", "Debian packages", "characters", "code units", "replaced by ?"], rows)


def build_tables(results: dict) -> str:
    out = []
    for name, c in results["corpora"].items():
        huff_seconds = build(c, "sdsl-huff", "build_seconds")
        huff_peak = build(c, "sdsl-huff", "build_peak_bytes")
        rows = []
        for peer in BUILD_PEERS:
            seconds = build(c, peer, "build_seconds")
            if seconds is None:
                continue
            peak = build(c, peer, "build_peak_bytes")
            rows.append(
                [
                    PEER_LABELS[peer],
                    f"{seconds:.2f}",
                    number(seconds / c["corpus"]["length"] * 1e9, 0),
                    number(peak),
                    number(build(c, peer, "untrimmed_retained_bytes")),
                    number(build(c, peer, "retained_bytes")),
                    number(build(c, peer, "size_in_bytes")),
                    len(c["build"][peer]),
                    ratio(seconds / huff_seconds),
                    ratio(peak / huff_peak),
                ]
            )
        out.append(
            f"**{name}** ({c['corpus']['length']:,} characters)\n\n"
            + table(
                [
                    "peer",
                    "build s",
                    "ns/char",
                    "peak build RSS B/char",
                    "retained RSS B/char",
                    "after malloc_trim",
                    "size_in_bytes B/char",
                    "runs",
                    "time vs wt_huff",
                    "peak vs wt_huff",
                ],
                rows,
            )
        )
    return "\n".join(out)


def query_tables(results: dict) -> str:
    out = []
    for name, c in results["corpora"].items():
        rows = []
        sets = [(f"count m = {m}", f"count-{m}") for m in COUNT_LENGTHS] + [
            ("count, absent (m = 16)", "absent-16"),
            ("locate (per occurrence)", "locate-8"),
        ]
        for label, query_set in sets:
            mine = query(c, query_set, "textrove")
            rows.append(
                [
                    label,
                    *(number(query(c, query_set, p), 3) for p in INDEX_PEERS),
                    ratio(mine / query(c, query_set, "sdsl-huff")),
                    ratio(mine / query(c, query_set, "sdsl-wm")),
                    ratio(mine / best_sdsl(c, query_set)),
                ]
            )
        rows.append(
            ["iter_locate (per item)", number(query(c, "iterate-8", "textrove"), 3), "—", "—", "—", "—", "—", "—"]
        )
        out.append(
            f"**{name}**\n\n"
            + table(
                ["µs per query", *(PEER_LABELS[p] for p in INDEX_PEERS), "vs wt_huff", "vs wm_int", "vs sdsl's best"],
                rows,
            )
        )
    return "\n".join(out)


def thread_and_plain_table(results: dict) -> str:
    rows = []
    for name, c in results["corpora"].items():
        find_loop, index = plain(c, "count", "python"), query(c, "count-8", "textrove")
        rows.append(
            [
                f"`{name}`",
                *(
                    f"{ratio(thread_speedup(c, key))} ({ratio(thread_speedup(c, key, 'sdsl-huff'))})"
                    for key in ("count count-32", "locate locate-8")
                ),
                number(find_loop),
                number(index, 3),
                ratio(find_loop / index),
                number(plain(c, "count", "textrove"), 3),
                number(plain(c, "str_count", "python")),
                f"{number(plain(c, 'contains', 'python'))} / {number(plain(c, 'contains', 'textrove'), 3)}",
                f"{number(plain(c, 'startswith', 'python'), 3)} / {number(plain(c, 'startswith', 'textrove'), 3)}",
                f"{number(plain(c, 'locate', 'python'))} / {number(plain(c, 'locate', 'textrove'), 3)}",
            ]
        )
    return table(
        [
            "corpus",
            "2 threads: count m = 32 (sdsl)",
            "2 threads: locate (sdsl)",
            "str.find loop µs",
            "count µs",
            "speed-up",
            "count µs, the same patterns, cold",
            "str.count µs",
            "`in` / contains µs",
            "startswith µs (str / index)",
            "find-loop locate / locate µs per occurrence",
        ],
        rows,
    )


def documents_table(results: dict) -> str:
    runs = results["documents"]
    first = runs[0]
    peers = ["textrove", "sqlite-fts5"]
    rows = []
    for peer in peers:

        def figure(field, peer=peer):
            return median(r["build"][peer][field] for r in runs)

        rows.append(
            [
                PEER_LABELS[peer],
                f"{figure('build_seconds'):.2f}",
                number(figure("build_peak_bytes") / first["characters"]),
                number(figure("retained_bytes") / first["characters"]),
                number(median(r["query_us"][peer] for r in runs), 1),
            ]
        )
    rows.append([PEER_LABELS["python"], "—", "—", "—", number(median(r["query_us"]["python"] for r in runs), 1)])
    return (
        f"{first['documents']:,} files, {first['characters']:,} characters, indexed in "
        f"{8 * first['width']}-bit code units; {first['queries']} queries; SQLite {first['sqlite']}; "
        f"{len(runs)} runs.\n\n"
        + table(
            ["peer", "build s", "peak build RSS B/char", "retained RSS B/char", "µs per query (documents containing)"],
            rows,
        )
    )


def report(results: dict, plot_names: dict[str, str]) -> str:
    m = results["machine"]
    loads = [load for c in results["corpora"].values() for load in c["load"]]
    smoke = " (SMOKE RUN: 1-million-character slices, one round; not for comparison)" if results["smoke"] else ""
    if m["source_changes"]:
        changes = f" The working tree differed from it in: `{' '.join(m['source_changes'].split())}`."
    elif m["commit"].endswith("-dirty"):
        changes = " (`-dirty`: files outside src/ and CMakeLists.txt differed; the module was built as committed.)"
    else:
        changes = ""
    return f"""# Benchmarks{smoke}

textrove against sdsl-lite {m["sdsl"]} (Debian's libsdsl-dev), libdivsufsort {m["divsufsort"]},
plain Python {m["python"]} and SQLite FTS5, measured side by side in one run of
`bash bench/run` on {results["started"]} ({results["minutes"]:.0f} min), on textrove
commit `{m["commit"]}`.{changes}

Machine: {m["cpu"]}, {m["cores"]} cores, {m["memory_bytes"] / 2**30:.0f} GiB. It is shared with
other work: its 1-minute load average ranged from {min(load[0] for load in loads):.1f} to
{max(load[0] for load in loads):.1f} during the run, so single figures carry noise of tens of percent;
the medians of {results["rounds"]} interleaved rounds damp it.

## Corpora

Real texts from Debian packages, fetched by `bench/corpora.py` (apt-get download, dpkg -x).
8-bit corpora: characters outside Latin-1 are written as `?` so that the text stays an 8-bit
string; NUL characters are dropped everywhere (sdsl-lite reserves the value 0). The 16-bit
corpus is smaller than 50 MB: Debian has no larger Chinese or Japanese prose. The 32-bit
corpus is 12.5 million characters, 50 MB in UTF-32.

{corpora_table(results)}
## Build

One fresh process per build. *Build s*: the constructor's wall time (`FMIndex(text)`;
sdsl's `construct_im`; `divsufsort64` alone). *Peak build RSS*: the process's peak resident
size during the build (the kernel's VmHWM, reset just before it) minus its resident size
just before it, the text already loaded. *Retained RSS*: resident size right after the build
minus the size before it, as it stands (freed heap pages that malloc keeps included);
*after malloc_trim*: the same once those pages are returned: the memory the index keeps.
*size_in_bytes*: each index's own account of its size (`sys.getsizeof` for textrove). Medians of the runs shown; sdsl's
wm_int and rrr variants are built once per corpus.

![Build time and peak memory per character]({plot_names["build"]})

{build_tables(results)}
## Queries

Median µs per query over {results["rounds"]} rounds, each peer answering the same
{results["queries"]:,} patterns per set in turn (the order rotating between rounds); every
peer's answers equal textrove's (counts; locate as sorted position lists), checked before
any time is kept. textrove is called from Python, one call per pattern, so its figures
include the interpreter's call overhead; sdsl's are C++ calls. Count sets: substrings of
length m at uniformly random positions (fixed seed); absent: substrings of length 16 with
one code unit replaced, kept when they occur nowhere. Locate: substrings of length 8
occurring at most {queries.LOCATE_MAX_COUNT:,} times, up to {queries.LOCATE_MAX_OCCURRENCES:,} occurrences in all;
µs per reported occurrence. iter_locate: the same patterns through the lazy iterator, µs per item.

![Count time by pattern length]({plot_names["count"]})

{query_tables(results)}
## Threads and plain Python

*2 threads*: the same queries answered by one thread, then split between two threads
sharing one index; throughput relative to one thread. In parentheses, the same measurement
of sdsl wt_huff with C++ threads: what this shared machine's second core delivered at the
time, the ceiling for textrove's figure. Plain Python answers the first
{queries.PLAIN_PATTERNS} patterns of the m = 8 count set (and of the locate set) by scanning the corpus string; the
index answers the same patterns (µs per query), its answers checked equal. *count µs* and the
speed-up use the index's median over the whole m = 8 set (10,000 patterns of the same kind,
these among them): answering only these few, right after the plain peer has streamed the
corpus through the cache, the index first reloads its evicted blocks and page-table entries,
which costs several times its steady rate (*cold*; the contains, startswith and locate
figures of the index are cold in the same way). `str.count` counts non-overlapping
occurrences, so it is checked against the overlapping count only where they must agree.

{thread_and_plain_table(results)}
## Many documents: the standard library

`MultiFMIndex` over the running interpreter's standard-library sources, one document per
file, against SQLite FTS5 (in memory, trigram tokenizer, case-sensitive) and `p in document`
over all documents: the number of documents containing each of a set of 8-character
substrings drawn at random positions, kept when they occur at most 1,000 times in all.
One fresh process per run.

{documents_table(results)}
## Targets, for maintainers

The goals the project set itself, checked on every run. Ratio = textrove's median ÷ the
peer's median (times, memory); B/char rows are textrove's own figures; for the last three
rows, a speed-up. "—": the target does not apply to that corpus.

{targets(results)}"""


def main():
    results = json.loads(pathlib.Path(sys.argv[1]).read_text())
    output = pathlib.Path(sys.argv[2])
    plot_names = plots.render(results, output)
    (output / "benchmarks.md").write_text(report(results, plot_names))


if __name__ == "__main__":
    main()
