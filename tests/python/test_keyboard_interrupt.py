"""Ctrl-C during a long call: KeyboardInterrupt arrives long before the call
would have ended, and the indexes that exist stay usable.

Each case runs in a child process, which times the call once uninterrupted
(on a text it lengthens until the call takes long enough to measure), then
runs it again with a SIGINT sent to its main thread an eighth of the way in,
and reports when the KeyboardInterrupt arrived, whether the indexes still
answer correctly and (under LeakSanitizer) whether anything leaked. The
bounds are relative to the uninterrupted time, so that a loaded machine slows
both alike. A "call" may also be a loop that the interpreter drives from C
over many short calls, or run in a child forked from another thread than
the main one."""

import json
import subprocess
import sys
import textwrap

import pytest

from conftest import SANITIZED

# The text's first length, and the longest the child may double it to while
# the call takes less than MIN_CALL_SECONDS: the call must be long next to
# the milliseconds a check takes to see the signal, and to the hiccups of a
# loaded machine, however fast the machine is.
TEXT_LENGTH = 2_000_000 if SANITIZED else 8_000_000
LONGEST_TEXT_LENGTH = 16_000_000 if SANITIZED else 128_000_000
MIN_CALL_SECONDS = 0.5

CHILD = textwrap.dedent(
    """
    import ctypes, gc, json, os, random, re, signal, sys, threading, time, traceback
    from textrove import FMIndex, MultiFMIndex

    case = sys.argv[1]
    length, longest, min_seconds = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    where = sys.argv[5]
    small = FMIndex("mississippi")

    def prepare(length):
        # Random lowercase text with spaces, built fast from random bytes.
        letters = bytes(range(97, 123)) + b"      "
        table = bytes(letters[b % len(letters)] for b in range(256))
        text = random.Random(14).randbytes(length).translate(table).decode("ascii")
        documents = [text[i : i + 1000] for i in range(0, length, 1000)]
        index = FMIndex(text) if case in ("item", "locate", "iter_locate", "map_count", "count_many") else None
        multi = MultiFMIndex(documents) if case in ("multi_count", "list_documents") else None
        patterns = [text[i : i + 3] for i in range(0, length, 16)] if case in ("map_count", "count_many") else None
        call = {
            "FMIndex": lambda: FMIndex(text),
            "MultiFMIndex": lambda: MultiFMIndex(documents),
            "item": lambda: index.item(),
            "locate": lambda: index.locate(" "),
            "multi_count": lambda: multi.count(" "),
            # Many short calls, driven from C: no bytecode runs between them.
            "list_documents": lambda: list(multi),
            "iter_locate": lambda: list(index.iter_locate("e")),
            "map_count": lambda: list(map(index.count, patterns)),
            "count_many": lambda: index.count_many(patterns),
        }[case]
        return text, documents, index, multi, call

    def run_case(length):
        while True:
            text, documents, index, multi, call = prepare(length)
            start = time.perf_counter()
            call()
            uninterrupted = time.perf_counter() - start
            if uninterrupted >= min_seconds or length * 2 > longest:
                break
            text = documents = index = multi = call = None
            length *= 2

        delay = uninterrupted / 8
        main = threading.main_thread().ident
        timer = threading.Timer(delay, signal.pthread_kill, (main, signal.SIGINT))
        start = time.perf_counter()
        timer.start()
        try:
            call()
            interrupted_after = None
        except KeyboardInterrupt:
            interrupted_after = time.perf_counter() - start
        timer.join()

        pattern = text[1000:1005]
        overlapping = re.compile(f"(?={re.escape(pattern)})")
        still_correct = small.locate("ssi") == [5, 2] and small.item() == "mississippi"
        if index is not None:
            still_correct &= index.count(pattern) == len(overlapping.findall(text))
            still_correct &= sorted(index.locate(pattern))[0] == text.find(pattern)
        if multi is not None:
            expected = {d: len(overlapping.findall(doc)) for d, doc in enumerate(documents) if pattern in doc}
            still_correct &= multi.count(pattern) == expected
        return {
            "uninterrupted": uninterrupted, "delay": delay,
            "interrupted_after": interrupted_after, "still_correct": still_correct, "length": length,
        }

    # Under LeakSanitizer (the sanitized run), nothing the interrupted call
    # allocated may be left unreachable. The check runs once run_case has
    # returned, with what it reports held by a global: the interpreter keeps
    # a running function's locals in mapped memory that LeakSanitizer does
    # not scan, so anything they alone held would look leaked. For the same
    # reason a child forked from another thread is not checked: what the
    # parent's main thread held, on a stack that no thread of the child
    # runs on, would look leaked (the main-thread cases check the same call).
    leak_check = getattr(ctypes.CDLL(None), "__lsan_do_recoverable_leak_check", None)
    if where != "main_thread":
        leak_check = None
    reports = []

    def run_case_and_report(length):
        reports.append(run_case(length))
        gc.collect()
        reports[-1]["leaked"] = bool(leak_check()) if leak_check is not None else False
        print(json.dumps(reports[-1]), flush=True)

    if where == "main_thread":
        run_case_and_report(length)
    else:
        # In a child forked from another thread than the main one, that
        # thread is the child's main thread: the case runs there.
        def fork_and_run():
            if os.fork() == 0:
                try:
                    run_case_and_report(length)
                except BaseException:
                    traceback.print_exc()
                    os._exit(1)
                os._exit(0)
        forking = threading.Thread(target=fork_and_run)
        forking.start()
        forking.join()
        sys.exit(os.waitstatus_to_exitcode(os.wait()[1]))
    """
)


def run_child(case, where):
    child = subprocess.run(
        [sys.executable, "-c", CHILD, case, str(TEXT_LENGTH), str(LONGEST_TEXT_LENGTH), str(MIN_CALL_SECONDS), where],
        capture_output=True,
        text=True,
        timeout=600,
        check=False,
    )
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout)
    assert report["interrupted_after"] is not None, report
    # The signal came at 1/8 of the call; KeyboardInterrupt must come before
    # half of it (10 ms would do on an idle machine; this allows far more).
    assert report["delay"] <= report["interrupted_after"] < report["uninterrupted"] / 2, report
    assert report["still_correct"], report
    assert not report["leaked"], child.stderr


@pytest.mark.parametrize(
    "case",
    [
        "FMIndex",
        "MultiFMIndex",
        "item",
        "locate",
        "multi_count",
        "list_documents",
        "iter_locate",
        "map_count",
        "count_many",
    ],
)
def test_sigint_stops_a_long_call(case):
    run_child(case, "main_thread")


def test_sigint_stops_a_long_call_in_a_child_forked_from_another_thread():
    run_child("item", "forked_from_another_thread")
