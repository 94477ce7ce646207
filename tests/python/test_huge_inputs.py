"""A gigabyte of real text found on this machine: built, queried and read back
like any other. Takes minutes and about ten GiB, so it runs only with
--run-huge (-s shows the build and read-back times and the peak memory):

    python -m pytest tests/python/test_huge_inputs.py --run-huge -s
"""

import hashlib
import itertools
import pathlib
import re
import time

import pytest

from textrove import FMIndex

pytestmark = pytest.mark.huge

GIGABYTE = 1_000_000_000
TEXT_ROOTS = [
    *sorted(pathlib.Path.home().glob(".pyenv/versions/*")),
    *map(pathlib.Path, ["/usr/share/doc", "/usr/include", "/usr/share"]),
]
SUFFIXES = {".py", ".pyi", ".c", ".h", ".cc", ".cpp", ".hpp", ".txt", ".rst", ".md", ".html", ".htm", ".tex"}
ITER_LOCATE_LIMIT = 100_000  # each item is an LF walk


def machine_text(size):
    """`size` characters of the machine's plain-text files (sources, headers,
    documentation) by sorted path, one character per byte, without NULs,
    each distinct file once; repeated if the machine has fewer."""
    files = (path for root in TEXT_ROOTS for path in sorted(root.rglob("*")))
    pieces, total, seen = [], 0, set()
    for path in (path for path in files if path.suffix in SUFFIXES and path.is_file()):
        data = path.read_bytes()
        digest = hashlib.blake2b(data, digest_size=16).digest()
        if digest not in seen:
            seen.add(digest)
            pieces.append(data.replace(b"\0", b"").decode("latin-1"))
            total += len(pieces[-1])
        if total >= size:
            break
    text = "".join(pieces)
    return (text * -(-size // len(text)))[:size]


def occurrences(text, pattern):
    """Every start of `pattern` in `text`, overlapping ones included."""
    return [m.start() for m in re.finditer(f"(?={re.escape(pattern)})", text)]


def peak_memory():
    """The process's peak resident size so far (VmHWM)."""
    with open("/proc/self/status") as status:
        return f"{int(re.search(r'^VmHWM:\s+(\d+) kB', status.read(), re.M).group(1)) / 2**20:.1f} GiB"


def test_gigabyte_of_real_8_bit_text():
    text = machine_text(GIGABYTE)
    n = len(text)
    started = time.perf_counter()
    fm = FMIndex(text)
    print(f"\nbuilt the index over {n:,} characters in {time.perf_counter() - started:.0f} s, peak {peak_memory()}")

    assert len(fm) == n
    for start in (0, n // 81, n // 2, n * 7 // 10, n - 16):
        pattern = text[start : start + 16]
        expected = occurrences(text, pattern)
        assert fm.count(pattern) == len(expected)
        assert sorted(fm.locate(pattern)) == expected
    # Short patterns may occur millions of times: up to the limit, iter_locate
    # must yield exactly the occurrences; above it, its first items (as many
    # as the limit) must be distinct true occurrences.
    for start, length in ((n // 3, 3), (n // 5, 5), (n * 9 // 10, 8)):
        pattern = text[start : start + length]
        expected = occurrences(text, pattern)
        assert fm.count(pattern) == len(expected)
        located = list(itertools.islice(fm.iter_locate(pattern), ITER_LOCATE_LIMIT))
        if len(expected) <= ITER_LOCATE_LIMIT:
            assert sorted(located) == expected
        else:
            assert len(set(located)) == len(located) == ITER_LOCATE_LIMIT
            assert all(text.startswith(pattern, position) for position in located)
    assert fm.startswith(text[:1000]) and fm.endswith(text[-1000:]) and fm.contains(text[n // 2 : n // 2 + 1000])
    # The text holds no NUL, so nothing with one in it occurs.
    assert not (fm.startswith(text[:999] + "\0") or fm.endswith("\0" + text[-999:]) or fm.contains("\0"))
    assert fm.count("\0") == 0 and fm.locate("\0") == []

    started = time.perf_counter()
    assert fm.item() == text
    print(f"read the text back in {time.perf_counter() - started:.0f} s, peak {peak_memory()}")
