"""textrove demo: index the running interpreter's standard library and query it.

Builds an FMIndex over all standard-library sources joined into one string
and a MultiFMIndex with one document per file, then answers a few queries
next to the same answers computed with plain str methods, checking that
both agree.

    python examples/demo.py [--all]    # --all includes the test suites
"""

import bisect
import itertools
import pathlib
import sys
import sysconfig
import time
from collections.abc import Callable

from textrove import FMIndex, MultiFMIndex

PATTERNS = ["def __init__", "import os", "lambda", "TODO", "Unicode", "yield from", "asyncio.run(", "xyzzy"]


def standard_library_files(include_tests: bool) -> tuple[pathlib.Path, list[pathlib.Path]]:
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    skipped = {"site-packages"} if include_tests else {"site-packages", "test", "tests", "idlelib"}
    files = sorted(p for p in root.rglob("*.py") if skipped.isdisjoint(p.relative_to(root).parts))
    return root, files


def timed[*Args, Result](function: Callable[[*Args], Result], *args: *Args) -> tuple[Result, float]:
    start = time.perf_counter()
    result = function(*args)
    return result, time.perf_counter() - start


def count_overlapping(text: str, pattern: str) -> int:
    """Overlapping occurrences, as an FM-index counts them, by a str.find loop."""
    found, start = 0, text.find(pattern)
    while start != -1:
        found += 1
        start = text.find(pattern, start + 1)
    return found


def width_of(text: str) -> int:
    widest = max(map(ord, text), default=0)
    return 8 if widest < 0x100 else 16 if widest < 0x10000 else 32


def show_single_text(root: pathlib.Path, files: list[pathlib.Path], sources: list[str]) -> None:
    text = "".join(sources)
    starts = []
    offset = 0
    for source in sources:
        starts.append(offset)
        offset += len(source)

    print(
        f"FMIndex over {len(files)} files joined into one string: {len(text) / 1e6:.1f} M characters, "
        f"{width_of(text)}-bit code units"
    )
    fm, seconds = timed(FMIndex, text)
    print(f"  built in {seconds:.2f} s\n")

    print(f"  {'pattern':<16}{'count':>8}{'textrove':>12}{'str.find loop':>15}{'speed-up':>10}")
    for pattern in PATTERNS:
        count, index_seconds = timed(fm.count, pattern)
        expected, scan_seconds = timed(count_overlapping, text, pattern)
        assert count == expected, (pattern, count, expected)
        print(
            f"  {pattern!r:<16}{count:>8}{index_seconds * 1e6:>10.1f}µs{scan_seconds * 1e3:>13.1f}ms"
            f"{scan_seconds / index_seconds:>9.0f}x"
        )

    pattern = "asyncio.run("
    positions, seconds = timed(fm.locate, pattern)
    assert sorted(positions) == sorted(i for i in range(len(text)) if text.startswith(pattern, i))
    print(f"\n  locate({pattern!r}): {len(positions)} positions in {seconds * 1e6:.0f} µs; the first three,")
    print("  each line read back from the index by slicing it:")
    for position in sorted(positions)[:3]:
        file_number = bisect.bisect_right(starts, position) - 1
        (before, after), seconds = timed(lambda p: (fm[max(p - 200, 0) : p], fm[p : p + 200]), position)
        line = before.rsplit("\n", 1)[-1] + after.split("\n", 1)[0]
        assert line == text[position - len(before.rsplit("\n", 1)[-1]) :].split("\n", 1)[0]
        print(f"    {files[file_number].relative_to(root)} ({seconds * 1e6:.0f} µs): {line.strip()}")

    first_line = sources[0].split("\n", 1)[0]
    print(
        f"\n  startswith({first_line!r}): {fm.startswith(first_line)}; "
        f"endswith('\\n'): {fm.endswith(chr(10))}; len: {len(fm)} == {len(text)}"
    )
    print(f"  lazily, the first two hits of 'yield from': {list(itertools.islice(fm.iter_locate('yield from'), 2))}")


def show_documents(root: pathlib.Path, files: list[pathlib.Path], sources: list[str]) -> None:
    print(f"\nMultiFMIndex with one document per file ({len(files)} documents)")
    mfm, seconds = timed(MultiFMIndex, sources)
    print(f"  built in {seconds:.2f} s\n")

    names = [str(path.relative_to(root)) for path in files]
    for pattern in ["import asyncio", "subprocess.Popen(", "class Protocol"]:
        per_file, index_seconds = timed(mfm.count, pattern)
        expected, scan_seconds = timed(
            lambda p: {d: n for d, s in enumerate(sources) if (n := count_overlapping(s, p))}, pattern
        )
        assert per_file == expected, pattern
        busiest = sorted(per_file.items(), key=lambda item: -item[1])[:3]
        print(
            f"  {pattern!r} occurs {mfm.count_all(pattern)} times in {len(per_file)} files "
            f"({index_seconds * 1e3:.2f} ms; plain Python {scan_seconds * 1e3:.0f} ms); most in: "
            + ", ".join(f"{names[d]} ({n})" for d, n in busiest)
        )

    (document, offset), seconds = timed(lambda: min(mfm.iter_locate("subprocess.Popen(")))
    source, read_seconds = timed(lambda: mfm[document])
    assert source == sources[document]
    line = source[source.rfind("\n", 0, offset) + 1 :].split("\n", 1)[0]
    print(
        f"  the first 'subprocess.Popen(' of {names[document]}, read back from the index "
        f"({(seconds + read_seconds) * 1e3:.2f} ms): {line.strip()}\n"
    )

    for prefix in ['"""', "#! /usr/bin/env python3", "# Copyright"]:
        starting, index_seconds = timed(mfm.startswith, prefix)
        scanned, scan_seconds = timed(lambda p: [d for d, s in enumerate(sources) if s.startswith(p)], prefix)
        assert sorted(starting) == scanned, prefix
        print(
            f"  {len(starting):>4} files start with {prefix!r} "
            f"({index_seconds * 1e6:.0f} µs; plain Python {scan_seconds * 1e6:.0f} µs)"
        )
    print(f"  {len(mfm.endswith(chr(10)))} files end with a newline; an empty file is a document: {'' in mfm}")


def main() -> None:
    root, files = standard_library_files(include_tests="--all" in sys.argv)
    sources = [path.read_text(encoding="utf-8", errors="surrogateescape") for path in files]
    print(f"textrove demo on the standard library of Python {sys.version.split()[0]} at {root}\n")
    show_single_text(root, files, sources)
    show_documents(root, files, sources)


if __name__ == "__main__":
    main()
