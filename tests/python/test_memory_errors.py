"""Memory exhaustion: an allocation that fails inside textrove raises
MemoryError, leaves the object it was called on as it was, and holds on to
nothing.

Each case runs in a fresh interpreter that caps its own address space
(RLIMIT_AS) a little above what it has mapped, makes the failing call three
times with the cap in place, lifts the cap and reports what it saw: the
exceptions raised, whether the object still answers as before, and how much
more memory malloc and Python hold than before the calls. A worker thread
that cannot be had at the cap leaves its part to the calling thread, and
does not end the process."""

import json
import os
import subprocess
import sys

import pytest

from conftest import SANITIZED

pytestmark = pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")

# Runs in the child. `SETUP` defines `target` (built before the cap, as are
# the large inputs) and `CALL` is an expression on it that needs far more
# memory than the cap leaves.
CHILD = """
import ctypes, gc, json, os, pickle, random, resource, sys, tempfile
from textrove import FMIndex, MultiFMIndex

class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]

libc = ctypes.CDLL(None)
libc.mallinfo2.restype = MallInfo2

def held():
    gc.collect()
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd, sys.getallocatedblocks()

def mapped_bytes():
    with open("/proc/self/status") as status:
        line = next(line for line in status if line.startswith("VmSize:"))
    return int(line.split()[1]) * 1024

def answers(index):
    return len(index), index.count("ab"), index.contains("ba"), index.startswith("ab"), index.endswith("b")

{setup}
before_answers = answers(target)
before = held()
raised = []
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + {headroom}, hard))
for _ in range(3):
    try:
        {call}
    except MemoryError as error:
        raised.append(type(error).__name__)
    else:
        raised.append("nothing")
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
after = held()
print(json.dumps({{
    "raised": raised,
    "unchanged": answers(target) == before_answers,
    "malloc_growth": after[0] - before[0],
    "block_growth": after[1] - before[1],
}}))
"""

BIG = 8_000_000  # characters: tens of megabytes for most structures built over them

# (setup, call): `target` is what the call is made on, or an index kept
# alongside a failing construction.
CASES = {
    "FMIndex-construction": (f'target = FMIndex("abracadabra"); text = "ab" * {BIG // 2}', "FMIndex(text)"),
    "FMIndex-construction-32-bit": (
        f'target = FMIndex("ab\\U0010ffff"); text = "ab\\U0010ffff" * {BIG // 12}',
        "FMIndex(text)",
    ),
    "MultiFMIndex-construction": (
        f'target = MultiFMIndex(["ab", "ba"]); docs = ["ab" * 1000] * {BIG // 2000}',
        "MultiFMIndex(docs)",
    ),
    "MultiFMIndex-construction-widened": (
        f'target = MultiFMIndex(["ab"]); docs = ["ab" * {BIG // 4}, "\\U0001f600"]',
        "MultiFMIndex(docs)",
    ),
    "locate-many-occurrences": (f'target = FMIndex("ab" * {BIG // 8})', 'target.locate("a")'),
    "multi-locate-many-occurrences": (f'target = MultiFMIndex(["ab" * {BIG // 8}])', 'target.locate("a")'),
    "locate-many-patterns": (f'target = FMIndex("ab" * {BIG // 16})', 'target.locate_many(["a", "b", "ab"])'),
    "item": (f'target = FMIndex("ab\\U0001f600" * {BIG // 3})', "target.item()"),
    "slice": (f'target = FMIndex("ab\\U0001f600" * {BIG // 3})', "target[1:]"),
    "multi-slice": (f'target = MultiFMIndex(["ab\\U0001f600" * {BIG // 6}] * 2)', "target[:]"),
    "multi-str": (f'target = MultiFMIndex(["ab\\U0001f600" * {BIG // 6}])', "str(target)"),
    # A pattern longer than the text is answered without the core, so these
    # texts are as long as their patterns.
    "long-pattern": (f'target = FMIndex("ab" * {BIG // 2}); pattern = "ab" * {BIG // 2}', "target.count(pattern)"),
    "long-narrow-pattern-widened": (
        f'target = FMIndex("ab" * {BIG // 4} + "\\U0001f600"); pattern = "ab" * {BIG // 4}',
        "target.iter_locate(pattern)",
    ),
}


# Characters drawn at random from each string width's range, in blocks of
# 2^20, as many as make an index file of 11 to 17 MiB, beyond the cap,
# whatever copies of it a call makes.
WIDTHS = {8: (0, 0x100, 8), 16: (0x100, 0xD800, 5), 32: (0x10000, 0x110000, 4)}


def large_index_setup(cls, width):
    low, high, blocks = WIDTHS[width]
    block = f'"".join(map(chr, random.Random(7).choices(range({low}, {high}), k=1 << 20)))'
    data = f"{block} * {blocks}" if cls == "FMIndex" else f"[{block}] * {blocks}"
    return f"target = {cls}({data})"


# Every call that copies a whole index: pickling (the file's bytes),
# unpickling and reading a file into memory (an aligned copy of them).
for cls in ("FMIndex", "MultiFMIndex"):
    for width in WIDTHS:
        setup = large_index_setup(cls, width)
        CASES[f"{cls}-{width}-bit-pickle"] = (setup, "pickle.dumps(target)")
        CASES[f"{cls}-{width}-bit-unpickle"] = (f"{setup}; data = pickle.dumps(target)", "pickle.loads(data)")
        CASES[f"{cls}-{width}-bit-load-into-memory"] = (
            f'{setup}; path = os.path.join(tempfile.mkdtemp(), "index.trv"); target.save(path)',
            f"{cls}.load(path, mmap=False)",
        )


# Calls that start worker threads, where no thread can be had: the cap
# leaves no room above what is mapped, and each thread would have a malloc
# arena of its own, which glibc cannot map, so a new thread cannot allocate
# even the thread-local data it touches first. The call runs the parts on
# the calling thread, and answers, or raises MemoryError where its own
# allocations fail. Each `call` checks its answer.
THREAD_CASES = {
    "item": (f'text = "ab" * {BIG // 2}; target = FMIndex(text)', "assert target.item() == text"),
    "item-32-bit": (
        f'text = "ab\\U0001f600" * {BIG // 3}; target = FMIndex(text)',
        "assert target.item() == text",
    ),
    "multi-item": (
        f'docs = ["ab" * 500] * {BIG // 1000}; target = MultiFMIndex(docs)',
        "assert target.item() == docs",
    ),
}


def run_capped(setup, call, headroom, one_arena):
    """Runs CHILD with the cap `headroom` bytes above what it has mapped."""
    env = {name: value for name, value in os.environ.items() if name != "MALLOC_ARENA_MAX"}
    if one_arena:
        env["MALLOC_ARENA_MAX"] = "1"
    child = subprocess.run(
        [sys.executable, "-c", CHILD.format(setup=setup, call=call, headroom=headroom)],
        capture_output=True,
        text=True,
        timeout=300,
        env=env,
    )
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


@pytest.mark.parametrize("case", CASES)
def test_memory_exhaustion_raises_memory_error(case):
    # One malloc arena: the build's and the read-back's worker threads would
    # otherwise leave arenas of their own, address space that counts towards
    # the cap but that any thread's malloc may still fill.
    report = run_capped(*CASES[case], headroom=8 << 20, one_arena=True)
    assert report["raised"] == ["MemoryError"] * 3
    assert report["unchanged"]
    assert report["malloc_growth"] < 1 << 20
    assert report["block_growth"] < 200


@pytest.mark.parametrize("case", THREAD_CASES)
def test_worker_threads_that_cannot_be_had_leave_their_parts_to_the_caller(case):
    report = run_capped(*THREAD_CASES[case], headroom=0, one_arena=False)
    assert set(report["raised"]) <= {"MemoryError", "nothing"}, report
    assert report["unchanged"]
    assert report["malloc_growth"] < 1 << 20
    assert report["block_growth"] < 200
