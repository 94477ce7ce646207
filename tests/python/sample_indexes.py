"""Small indexes of both classes and every width, and everything an index
says about itself, for tests that copy, pickle, save or load indexes and
check that the copy answers exactly as the original."""

from oracles import THREE_DOCUMENTS
from textrove import FMIndex, MultiFMIndex

PATTERNS = ["", "a", "ab", "abc", "ss", "issi", "\x00", "\xe9", "\u0100", "\ud800", "\U0001f600", "zz"]

INDEXES = {
    "fm-8bit": lambda: FMIndex("mississippi"),
    "fm-empty": lambda: FMIndex(""),
    "fm-nul-and-latin1": lambda: FMIndex("a\x00b\xe9\x00ab"),
    "fm-16bit-lone-surrogate": lambda: FMIndex("ab\ud800\u0100ab\ud800"),
    "fm-32bit": lambda: FMIndex("\U0001f600ab\udc00ab\U0001f600"),
    "multi-three": lambda: MultiFMIndex(THREE_DOCUMENTS),
    "multi-no-documents": lambda: MultiFMIndex([]),
    "multi-empty-documents": lambda: MultiFMIndex(["", "a", ""]),
    "multi-mixed-widths": lambda: MultiFMIndex(["ab", "a\u0100b", "\U0001f600\ud800", "\x00ab"]),
}


def answers(index):
    """Everything the index says: its text, string form, length and the
    answer of every query to every pattern, in the order it gives them."""
    queries = ["count", "locate", "contains", "startswith", "endswith"]
    if isinstance(index, MultiFMIndex):
        queries.append("count_all")
    return (
        index.item(),
        str(index),
        len(index),
        [(p, p in index, list(index.iter_locate(p)), [getattr(index, q)(p) for q in queries]) for p in PATTERNS],
    )
