"""Checks textrove as a user installs it: run by scripts/test with the
interpreter of a fresh virtual environment that holds nothing but the wheel,
from outside the source tree."""

import importlib.metadata
import pathlib
import pickle
import pydoc
import sys

import textrove

assert pathlib.Path(textrove.__file__).is_relative_to(sys.prefix), textrove.__file__

metadata = importlib.metadata.metadata("textrove")
assert metadata["Requires-Python"] == ">=3.12"
assert metadata["License"] == "MIT"
assert metadata["Description-Content-Type"] == "text/markdown"
assert metadata.get_payload().startswith("# textrove\n")
assert "Typing :: Typed" in metadata.get_all("Classifier")

installed = {str(path) for path in importlib.metadata.files("textrove") or []}
assert "textrove-stubs/__init__.pyi" in installed, sorted(installed)

for cls, expected in [
    (textrove.FMIndex, ["FMIndex(data)", "count(self, /, pattern)", "Count how many times a pattern appears"]),
    (textrove.MultiFMIndex, ["MultiFMIndex(data)", "count_all(self, /, pattern)", "__reduce__(self, /)"]),
]:
    page = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    missing = [line for line in expected if line not in page]
    assert not missing, missing

mfm = textrove.MultiFMIndex(["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"])
assert (
    pickle.loads(pickle.dumps(mfm)).locate("abc") == mfm.locate("abc") == {0: [9, 6, 3, 0], 1: [10, 2, 5], 2: [8, 0, 5]}
)
print(f"textrove {metadata['Version']} from {textrove.__file__}: metadata, stubs, help() and pickling as expected")
