"""Writes the seed corpus of the loader fuzzer (fuzz/loader_fuzzer.cpp) into
fuzz/corpus/loader: the files that textrove's own `save` writes for small
indexes of both classes in the three widths, from one character repeated to
several documents and code points next to U+10FFFF.

Each index gives two seeds, NAME-0 and NAME-1: the fuzzer's mode byte (0 loads
the file as it is, 1 recomputes its checksums first) followed by the file.
Run it with the module built from this tree, after a change of the file
format:

    .venv/bin/python fuzz/make_loader_seeds.py
"""

import pathlib
import tempfile

import textrove

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus" / "loader"
# libFuzzer's -max_len for the loader in scripts/fuzz.
MAX_LEN = 4096

FM_TEXTS = {
    "fm-8": "mississippi",
    "fm-16": "abĀababā",
    "fm-32": "😀ab😀a",
    "fm-one-letter": "aaaa",
    "fm-empty": "",
    # Over 64 characters: several sampled positions, and the extremes of a byte.
    "fm-8-long": "\x00ab\xff" + "abracadabra " * 6,
    # Lone surrogates and the largest 16-bit value.
    "fm-16-long": "\ud800x\udfff\uffff" * 10 + "\u0100",
    # Code points next to the largest, and U+0000.
    "fm-32-max": "".join(chr(0x10FFFF - i * i % 5) for i in range(40)) + "\x00a",
}
MULTI_DOCUMENTS = {
    "multi-8": ["abc", "", "bca"],
    "multi-16": ["Āb", "ab"],
    "multi-32": ["😀", "a😀a"],
    "multi-none": [],
    "multi-8-many": ["", "a", "ab", "banana", "", "\x00\xff", "mississippi", "bandana", "abracadabra", "a", ""],
    "multi-16-many": ["Āb" * 7, "", "ĀĀĀ", "\ud800\udc00", "bĀ" * 9, "\uffff"],
    "multi-32-max": ["\U0010ffff", "", "\U0010fffe\U0010ffff\U0010fffd" * 6, "a\U0010ffff", "\U0010fffe"],
}


def file_of(index: textrove.FMIndex | textrove.MultiFMIndex) -> bytes:
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "index.trv"
        index.save(str(path))
        return path.read_bytes()


def main() -> None:
    indexes = {name: textrove.FMIndex(text) for name, text in FM_TEXTS.items()}
    indexes |= {name: textrove.MultiFMIndex(documents) for name, documents in MULTI_DOCUMENTS.items()}
    for name, index in indexes.items():
        data = file_of(index)
        assert len(data) < MAX_LEN, f"{name}: {len(data)} bytes, over the fuzzer's input length"
        for mode in (0, 1):
            (CORPUS / f"{name}-{mode}").write_bytes(bytes([mode]) + data)


if __name__ == "__main__":
    main()
