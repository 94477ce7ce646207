"""Typed use of textrove, checked by mypy --strict against the installed stubs
(the file is only type-checked, never run).

Each assert_type pins what a call returns; each `type: ignore[code]` in
`misuses` marks a call the stubs must reject (--strict reports an ignore
that is not needed).
"""

import copy
import pathlib
import pickle
import sys
from collections.abc import Callable, Collection, Iterator, Sequence
from typing import assert_type

from textrove import FMIndex, MultiFMIndex


def single_text() -> None:
    fm = FMIndex("mississippi")
    assert_type(FMIndex(data="mississippi"), FMIndex)
    assert_type(fm.item(), str)
    assert_type(fm.contains("issi"), bool)
    assert_type(fm.count(pattern="issi"), int)
    assert_type(fm.locate("issi"), list[int])
    assert_type(fm.iter_locate("issi"), Iterator[int])
    assert_type(fm.startswith(prefix="mi"), bool)
    assert_type(fm.endswith(suffix="pi"), bool)
    assert_type(len(fm), int)
    assert_type("issi" in fm, bool)
    assert_type(copy.copy(fm), FMIndex)
    assert_type(copy.deepcopy(fm), FMIndex)
    assert_type(fm.__copy__(), FMIndex)
    assert_type(fm.__deepcopy__({}), FMIndex)
    assert_type(fm.__reduce__(), tuple[Callable[[type[FMIndex]], FMIndex], tuple[type[FMIndex]], bytes])
    assert_type(fm.save(pathlib.Path("fm.trv")), None)
    assert_type(FMIndex.load("fm.trv"), FMIndex)
    assert_type(FMIndex.load(pathlib.Path("fm.trv"), mmap=False), FMIndex)
    assert_type(sys.getsizeof(fm), int)
    assert_type(fm.__sizeof__(), int)
    assert_type(fm[0], str)
    assert_type(fm[1:5], str)
    positions: list[int] = sorted(fm.iter_locate("s"))
    assert positions == [2, 3, 5, 6]


def documents() -> None:
    mfm = MultiFMIndex(["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"])
    assert_type(MultiFMIndex(data=("a", "b")), MultiFMIndex)
    assert_type(mfm.item(), list[str])
    assert_type(mfm.contains("abcabcabcabc"), bool)
    assert_type(mfm.count_all("abc"), int)
    assert_type(mfm.count("abc"), dict[int, int])
    assert_type(mfm.locate("abc"), dict[int, list[int]])
    assert_type(mfm.iter_locate("abc"), Iterator[tuple[int, int]])
    assert_type(mfm.startswith("abc"), list[int])
    assert_type(mfm.endswith("abc"), list[int])
    assert_type(len(mfm), int)
    assert_type("abc" in mfm, bool)
    assert_type(copy.copy(mfm), MultiFMIndex)
    assert_type(copy.deepcopy(mfm), MultiFMIndex)
    assert_type(mfm.__reduce__(), tuple[Callable[[type[MultiFMIndex]], MultiFMIndex], tuple[type[MultiFMIndex]], bytes])
    assert_type(mfm.save("mfm.trv"), None)
    assert_type(MultiFMIndex.load(b"mfm.trv", mmap=True), MultiFMIndex)
    assert_type(mfm.__sizeof__(), int)
    assert_type(mfm[0], str)
    assert_type(mfm[1:], list[str])
    for text in mfm:
        assert_type(text, str)
    collection: Collection[str] = mfm
    assert_type(list(reversed(mfm)), list[str])
    assert len(collection) == 3
    for document, offset in mfm.iter_locate("xx"):
        assert mfm[document][offset:].startswith("xx")
    restored: MultiFMIndex = pickle.loads(pickle.dumps(mfm))
    assert restored.count("abc") == mfm.count("abc")


def misuses(fm: FMIndex, mfm: MultiFMIndex) -> None:
    fm.count(1)  # type: ignore[arg-type]
    fm.locate(text="issi")  # type: ignore[call-arg]
    FMIndex(["mississippi"])  # type: ignore[arg-type]
    _ = 1 in fm  # type: ignore[operator]
    MultiFMIndex([1, "a"])  # type: ignore[list-item]
    mfm.count_all(None)  # type: ignore[arg-type]
    fm["a"]  # type: ignore[index]
    fm.count_all("a")  # type: ignore[attr-defined]
    FMIndex.load("fm.trv", True)  # type: ignore[call-arg]
    fm.save(3)  # type: ignore[arg-type]
    _sequence: Sequence[str] = mfm  # type: ignore[assignment]

    class Subclass(FMIndex):  # type: ignore[misc]
        pass
