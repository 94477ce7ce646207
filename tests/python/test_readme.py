"""The README's tour runs as written: its `>>>` examples are doctests."""

import doctest
import pathlib

README = pathlib.Path(__file__).parents[2] / "README.md"


def test_readme_examples_hold():
    results = doctest.testfile(str(README), module_relative=False)
    assert results.attempted >= 15
    assert results.failed == 0
