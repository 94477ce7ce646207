"""Saving and loading an index: what `save`, `load` (mapped and read into
memory) and pickling cost beside building the index, and how much memory of
its own a process spends on a mapped index.

    PYTHONPATH=bench/peers .venv/bin/python bench/save_load.py [--characters N] [--rounds R]

Indexes the first N characters (default 20 million) of the running
interpreter's standard library sources, from the first file again when N
is more than they hold (37.6 million characters in CPython 3.13's), as an
FMIndex and as a MultiFMIndex of the source files, and reports per class the medians of R rounds (default
3): build, save, load mapped, load read, pickle.dumps and pickle.loads, in
seconds and as a share of the build; the file's size; and the process's
anonymous memory (RssAnon) and file-backed memory (RssFile) that loading the
file mapped and running count, locate and startswith queries added.
"""

import argparse
import os
import pathlib
import pickle
import statistics
import sysconfig
import tempfile
import time

from process_memory import anonymous_bytes, file_backed_bytes
from textrove import FMIndex, MultiFMIndex


def standard_library_documents(characters: int) -> list[str]:
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    paths = sorted(root.rglob("*.py"))
    documents, total = [], 0
    while total < characters:
        for path in paths:
            text = path.read_text("latin-1")[: characters - total]
            documents.append(text)
            total += len(text)
            if total >= characters:
                break
    return documents


def seconds(call) -> tuple[float, object]:
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def measure(cls, data, folder: str, rounds: int) -> None:
    path = os.path.join(folder, f"{cls.__name__}.trv")
    times: dict[str, list[float]] = {}

    def timed(label, function, *arguments, **keywords):
        elapsed, result = seconds(lambda: function(*arguments, **keywords))
        times.setdefault(label, []).append(elapsed)
        return result

    for _ in range(rounds):
        index = timed("build", cls, data)
        timed("save", index.save, path)
        timed("load, mapped", cls.load, path)
        timed("load, read", cls.load, path, mmap=False)
        pickled = timed("pickle.dumps", pickle.dumps, index)
        timed("pickle.loads", pickle.loads, pickled)
        del index, pickled

    build = statistics.median(times["build"])
    size = os.path.getsize(path)
    print(f"{cls.__name__}: file {size / 1e6:.1f} MB")
    for label, values in times.items():
        median = statistics.median(values)
        print(f"  {label:14} {median:8.4f} s   {median / build:7.2%} of the build")

    # A fresh mapping: what a process that only loads and queries pays.
    anonymous_before, file_before = anonymous_bytes(), file_backed_bytes()
    mapped = cls.load(path)
    for pattern in ("import os", "def __init__(self", "return None", "xyzzy"):
        mapped.count(pattern)
        mapped.locate(pattern)
        mapped.startswith(pattern)
    anonymous_added = anonymous_bytes() - anonymous_before
    file_added = file_backed_bytes() - file_before
    print(
        f"  mapped and queried: anonymous memory {anonymous_added / 1e6:+.2f} MB "
        f"({anonymous_added / size:.2%} of the file), file-backed {file_added / 1e6:+.2f} MB"
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--characters", type=int, default=20_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    documents = standard_library_documents(options.characters)
    text = "".join(documents)
    print(f"{len(text):,} characters of Python sources, {len(documents):,} files, {options.rounds} rounds")
    with tempfile.TemporaryDirectory(prefix="textrove-save-load-") as folder:
        measure(FMIndex, text, folder, options.rounds)
        measure(MultiFMIndex, documents, folder, options.rounds)


if __name__ == "__main__":
    main()
