"""Fixtures shared by the textrove tests (oracles and strategies: oracles.py)."""

import ctypes
import gc

import pytest

from oracles import THREE_DOCUMENTS
from textrove import FMIndex, MultiFMIndex

# Whether the AddressSanitizer runtime is loaded: the sanitized CI run.
SANITIZED = hasattr(ctypes.CDLL(None), "__asan_init")


@pytest.fixture
def fm():
    """The index of the class docstring's example."""
    return FMIndex("mississippi")


@pytest.fixture
def mfm():
    """The three-document index of the class docstring's example."""
    return MultiFMIndex(THREE_DOCUMENTS)


def pytest_sessionfinish(session):
    """Under LeakSanitizer (the sanitized CI run, with PYTHONMALLOC=malloc so
    that it sees every object), looks for leaks while the interpreter is
    still whole: CPython's own allocations are then all reachable, so what it
    reports was lost by the extension (or by a reference count it leaked).
    A report fails the session."""
    leak_check = getattr(ctypes.CDLL(None), "__lsan_do_recoverable_leak_check", None)
    if leak_check is None:
        return
    gc.collect()
    if leak_check():
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


def pytest_addoption(parser):
    parser.addoption("--run-huge", action="store_true", help="also run the tests marked huge")


def pytest_configure(config):
    config.addinivalue_line("markers", "huge: needs several GiB of memory and minutes; runs with --run-huge only")


def pytest_collection_modifyitems(config, items):
    if config.getoption("--run-huge"):
        return
    for item in items:
        if "huge" in item.keywords:
            item.add_marker(pytest.mark.skip(reason="a huge input: run with --run-huge"))
