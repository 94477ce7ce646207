"""Differential fuzz target for the textrove module (atheris).

Each input becomes a list of documents and a few patterns over the test
suite's alphabets of the three string widths. The target builds an FMIndex
over the joined documents and a MultiFMIndex over the list, queries them, a
copy of each, a copy loaded from its pickle (the bytes `save` writes) and
their lazy iterators, slices them, and checks every answer and both round
trips against the brute-force oracles of tests/python/oracles.py and the
slices of the str and list. Every str the module returns must be a valid
str besides: equal to itself rebuilt from its code points, encodable, and
iterable character by character.

    python fuzz/module_fuzzer.py -max_total_time=60    # libFuzzer flags
"""

import copy
import pathlib
import pickle
import sys

import atheris

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))
with atheris.instrument_imports():
    from oracles import ALPHABET_8, ALPHABET_16, ALPHABET_32, MultiModel, find_all, in_suffix_order, multi_string_form

import textrove

CHARACTERS = "".join(sorted(set(ALPHABET_8 + ALPHABET_16 + ALPHABET_32)))


def consume_text(data: atheris.FuzzedDataProvider, alphabet: str, max_length: int) -> str:
    length = data.ConsumeIntInRange(0, max_length)
    return "".join(alphabet[byte % len(alphabet)] for byte in data.ConsumeBytes(length))


def valid(string: str) -> str:
    """`string`, once checked to keep the str type's invariants: a character
    past U+10FFFF or past what the str's storage declares, or storage wider
    than its characters need, makes it differ from itself rebuilt by chr, or
    chr raise."""
    assert type(string) is str
    assert string == "".join(map(chr, map(ord, string)))
    string.encode("utf-8", "surrogatepass")
    assert sum(1 for _ in string) == len(string)
    return string


def check_fm_index(text: str, patterns: list[str], keys: list[slice]) -> None:
    fm = textrove.FMIndex(text)
    loaded = pickle.loads(pickle.dumps(fm))
    for index in (fm, loaded):
        assert len(index) == len(text)
        assert valid(index.item()) == text
        for key in keys:
            assert valid(index[key]) == text[key]
    for index in (fm, copy.copy(fm), loaded):
        for pattern in patterns:
            expected = in_suffix_order(text, find_all(text, pattern))
            assert index.count(pattern) == len(expected)
            assert index.locate(pattern) == expected
            assert list(index.iter_locate(pattern)) == expected
            assert index.contains(pattern) == (pattern in index) == bool(expected)
            assert index.startswith(pattern) == text.startswith(pattern)
            assert index.endswith(pattern) == text.endswith(pattern)
        found = [find_all(text, pattern) for pattern in patterns]
        assert index.count_many(patterns) == [len(starts) for starts in found]
        assert index.contains_many(patterns) == [bool(starts) for starts in found]
        assert index.locate_many(patterns) == [in_suffix_order(text, starts) for starts in found]


def check_multi_fm_index(documents: list[str], patterns: list[str], keys: list[slice]) -> None:
    mfm = textrove.MultiFMIndex(documents)
    loaded = pickle.loads(pickle.dumps(mfm))
    model = MultiModel(documents)
    for index in (mfm, loaded):
        assert len(index) == len(documents)
        assert list(map(valid, index.item())) == list(map(valid, index)) == documents
        for key in keys:
            assert list(map(valid, index[key])) == documents[key]
        assert valid(str(index)) == multi_string_form(documents)
    for index in (mfm, copy.copy(mfm), loaded):
        for pattern in patterns:
            assert index.count(pattern) == model.count(pattern)
            assert index.count_all(pattern) == model.count_all(pattern)
            assert index.locate(pattern) == model.locate(pattern)
            assert list(index.iter_locate(pattern)) == model.occurrences(pattern)
            assert index.contains(pattern) == (pattern in index) == model.contains(pattern)
            assert index.startswith(pattern) == model.startswith(pattern)
            assert index.endswith(pattern) == model.endswith(pattern)
        assert index.count_many(patterns) == [model.count_all(pattern) for pattern in patterns]
        assert index.contains_many(patterns) == [model.contains(pattern) for pattern in patterns]
        assert index.locate_many(patterns) == [model.locate(pattern) for pattern in patterns]


@atheris.instrument_func
def test_one_input(data_bytes: bytes) -> None:
    data = atheris.FuzzedDataProvider(data_bytes)
    # A subset of the characters, so that narrow and repetitive texts are common.
    mask = data.ConsumeIntInRange(1, 2 ** len(CHARACTERS) - 1)
    alphabet = "".join(ch for i, ch in enumerate(CHARACTERS) if mask >> i & 1)
    documents = [consume_text(data, alphabet, 40) for _ in range(data.ConsumeIntInRange(0, 6))]
    # Drawn over all characters, the patterns are also narrower or wider than the texts.
    patterns = [consume_text(data, CHARACTERS, 5) for _ in range(data.ConsumeIntInRange(0, 4))]
    text = "".join(documents)
    start = data.ConsumeIntInRange(0, len(text))
    patterns += ["", text[start : start + data.ConsumeIntInRange(0, 8)]] + documents[-1:]
    bounds = [data.ConsumeIntInRange(-300, 300) for _ in range(4)]
    steps = [data.PickValueInList([1, 1, 2, -1, -3]) for _ in range(2)]
    keys = [slice(bounds[0], bounds[1], steps[0]), slice(bounds[2], bounds[3], steps[1])]
    check_fm_index(text, patterns, keys)
    check_multi_fm_index(documents, patterns, keys)


if __name__ == "__main__":
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()
