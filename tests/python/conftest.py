"""Fixtures shared by the textrove tests (oracles and strategies: oracles.py)."""

import pytest

from oracles import THREE_DOCUMENTS
from textrove import FMIndex, MultiFMIndex


@pytest.fixture
def fm():
    """The index of the class docstring's example."""
    return FMIndex("mississippi")


@pytest.fixture
def mfm():
    """The three-document index of the class docstring's example."""
    return MultiFMIndex(THREE_DOCUMENTS)
