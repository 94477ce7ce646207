"""A gigabyte of text: built and queried like any other. Takes minutes and
about ten GiB, so it runs only with --run-huge:

    /usr/bin/time -v python -m pytest tests/python/test_huge_inputs.py --run-huge -s
"""

import random
import re
import time

import pytest

from textrove import FMIndex

pytestmark = pytest.mark.huge


def occurrences(text, pattern):
    """Every start of `pattern` in `text`, overlapping ones included."""
    return [m.start() for m in re.finditer(f"(?={re.escape(pattern)})", text)]


def test_gigabyte_of_8_bit_text():
    rng = random.Random(8)
    # Random bytes over all 256 values, and a repetitive stretch that makes
    # long common prefixes for the suffix sorter.
    random_part = b"".join(rng.randbytes(1 << 20) for _ in range(900))
    text = (random_part + b"abracadabra" * ((124 << 20) // 11)).decode("latin-1")
    del random_part
    started = time.perf_counter()
    fm = FMIndex(text)
    print(f"\nbuilt the index over {len(text):,} characters in {time.perf_counter() - started:.0f} s")

    assert len(fm) == len(text)
    # Patterns from the random part occur once; those from the repetitive
    # stretch millions of times, listed in suffix order (descending there).
    for start in (0, 12_345_678, 900 << 20, len(text) - 16):
        pattern = text[start : start + 16]
        assert sorted(fm.locate(pattern)) == occurrences(text, pattern)
    for pattern in ("\xff\x00", "cad", "\x00" * 3):
        expected = occurrences(text, pattern)
        assert fm.count(pattern) == len(expected)
        if len(expected) < 100_000:  # each occurrence is an LF walk
            assert sorted(fm.iter_locate(pattern)) == expected
    assert fm.startswith(text[:1000]) and fm.endswith(text[-1000:])
    assert fm.contains(text[500_000_000:500_001_000])
    started = time.perf_counter()
    assert fm.item() == text
    print(f"read the text back in {time.perf_counter() - started:.0f} s")
