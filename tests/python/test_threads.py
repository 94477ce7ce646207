"""Several threads on the same indexes at once: mixed queries on one index
and its copies, while other threads build indexes, and iterators that go on
while the index and its copies they came from are deleted.

Every thread checks its own answers against ones computed before the
threads start; failures and unexpected exceptions are collected and reported
by the main thread. The core work runs with the interpreter lock released, so
these threads really run the core at the same time."""

import copy
import gc
import random
import threading
import time

import pytest

from oracles import MultiModel, find_all, in_suffix_order
from textrove import FMIndex, MultiFMIndex

THREAD_COUNTS = [4, 8]


class Threads:
    """Threads running work(k) for k in range(count), all released at once;
    `join()` waits for them and returns the exceptions they raised. The
    caller may take part in the start (`with_caller=True`) to act while
    they run."""

    def __init__(self, work, count, with_caller=False):
        self.errors = []
        self.start = threading.Barrier(count + with_caller)
        self.threads = [threading.Thread(target=self._run, args=(work, k)) for k in range(count)]
        for thread in self.threads:
            thread.start()

    def _run(self, work, k):
        self.start.wait()
        try:
            work(k)
        except BaseException as error:  # noqa: BLE001 - reported by join()
            self.errors.append(error)

    def join(self):
        for thread in self.threads:
            thread.join()
        return self.errors


def run_threads(work, count):
    return Threads(work, count).join()


def random_text(rng, alphabet, length):
    return "".join(rng.choices(alphabet, k=length))


PATTERNS = ["a", "ab", "ba", "abc", "\u0100", "a\u0100", "", "zz", "\U0001f600"]


def fm_case():
    text = random_text(random.Random(1), "abc\u0100", 8_000)
    answers = {}
    for p in PATTERNS:
        positions = in_suffix_order(text, find_all(text, p))
        answers.update(
            {
                ("count", p): len(positions),
                ("locate", p): positions,
                ("iter_locate", p): positions,
                ("contains", p): bool(positions),
                ("startswith", p): text.startswith(p),
                ("endswith", p): text.endswith(p),
            }
        )
    return FMIndex(text), answers


def multi_case():
    rng = random.Random(2)
    documents = [random_text(rng, "abc\u0100", rng.randint(0, 40)) for _ in range(200)]
    model = MultiModel(documents)
    answers = {}
    for p in PATTERNS:
        answers.update(
            {
                ("count", p): model.count(p),
                ("count_all", p): model.count_all(p),
                ("locate", p): model.locate(p),
                ("iter_locate", p): model.occurrences(p),
                ("contains", p): model.contains(p),
                ("startswith", p): model.startswith(p),
                ("endswith", p): model.endswith(p),
            }
        )
    return MultiFMIndex(documents), answers


def ask(index, name, pattern):
    if name == "iter_locate":
        return list(index.iter_locate(pattern))
    return getattr(index, name)(pattern)


@pytest.fixture(scope="module", params=[fm_case, multi_case], ids=["FMIndex", "MultiFMIndex"])
def case(request):
    return request.param()


@pytest.mark.parametrize("thread_count", THREAD_COUNTS)
def test_mixed_queries_on_one_index_and_its_copies(case, thread_count):
    index, answers = case
    targets = [index, copy.copy(index), copy.deepcopy(index)]
    questions = sorted(answers)

    def work(k):
        rng = random.Random(k)
        for _ in range(150):
            target = rng.choice(targets)
            name, pattern = rng.choice(questions)
            assert ask(target, name, pattern) == answers[name, pattern], (name, pattern)

    assert run_threads(work, thread_count) == []


@pytest.mark.parametrize("thread_count", THREAD_COUNTS)
def test_queries_while_other_indexes_are_built(case, thread_count):
    """Half the threads query one index while the other half build indexes
    of all widths and check each right away."""
    index, answers = case
    questions = sorted(answers)

    def build(rng):
        alphabet = rng.choice(["ab", "ab\u0100", "ab\U0001f600"])
        text = random_text(rng, alphabet, rng.randint(0, 20_000))
        built = FMIndex(text)
        assert built.item() == text
        assert built.count("ab") == len(find_all(text, "ab"))
        documents = [text[i : i + 97] for i in range(0, len(text), 97)]
        built = MultiFMIndex(documents)
        assert built.item() == documents
        assert built.count_all("ab") == sum(len(find_all(d, "ab")) for d in documents)

    def work(k):
        rng = random.Random(100 + k)
        for _ in range(6 if k % 2 else 60):
            if k % 2:
                build(rng)
            else:
                name, pattern = rng.choice(questions)
                assert ask(index, name, pattern) == answers[name, pattern], (name, pattern)

    assert run_threads(work, thread_count) == []


@pytest.mark.parametrize("thread_count", THREAD_COUNTS)
def test_iterators_go_on_while_index_and_copies_are_deleted(thread_count):
    """Each thread drains iterators over the original and its copies, pausing
    now and then, while the main thread drops every index object."""
    text = random_text(random.Random(3), "ab", 40_000)
    expected = FMIndex(text).locate("ab")
    holders = {"original": FMIndex(text)}
    holders["copy"] = copy.copy(holders["original"])
    holders["deep copy"] = copy.deepcopy(holders["original"])
    iterators = [[holders[name].iter_locate("ab") for name in holders] for _ in range(thread_count)]
    results = [[] for _ in range(thread_count)]

    def work(k):
        for iterator in iterators[k]:
            values = []
            for i, value in enumerate(iterator):
                values.append(value)
                if i % 2_000 == 0:
                    time.sleep(0.001)  # room for the main thread's deletions
            results[k].append(values)

    threads = Threads(work, thread_count, with_caller=True)
    threads.start.wait()
    for name in list(holders):
        del holders[name]
        gc.collect()
        time.sleep(0.002)
    assert threads.join() == []
    assert results == [[expected] * 3] * thread_count
