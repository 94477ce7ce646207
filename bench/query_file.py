"""The files that the driver and the peers exchange (all little-endian).

    corpus:   the text's code units, `width` bytes each (1, 2 or 4)
    queries:  uint32 count, then per pattern uint32 length and its code units
    answers:  per pattern, one uint64 (count; 0 or 1 for a yes/no question),
              or for positions a uint64 number followed by the positions in
              ascending order

bench/peers/query_file.hpp reads and writes the same formats in C++.
"""

import array
import pathlib
import struct

ENCODING = {1: "latin-1", 2: "utf-16-le", 4: "utf-32-le"}


def read_corpus(path: pathlib.Path, width: int) -> str:
    return pathlib.Path(path).read_bytes().decode(ENCODING[width])


def write_queries(path: pathlib.Path, patterns: list[bytes], width: int) -> None:
    """`patterns` hold the code units' bytes in the corpus's encoding."""
    with open(path, "wb") as out:
        out.write(struct.pack("<I", len(patterns)))
        for pattern in patterns:
            out.write(struct.pack("<I", len(pattern) // width))
            out.write(pattern)


def read_queries(path: pathlib.Path, width: int) -> list[str]:
    data = pathlib.Path(path).read_bytes()
    (count,) = struct.unpack_from("<I", data)
    at, patterns = 4, []
    for _ in range(count):
        (length,) = struct.unpack_from("<I", data, at)
        at += 4
        patterns.append(data[at : at + length * width].decode(ENCODING[width]))
        at += length * width
    return patterns


def write_values(path: pathlib.Path, values) -> None:
    pathlib.Path(path).write_bytes(array.array("Q", values).tobytes())


def write_positions(path: pathlib.Path, position_lists) -> None:
    with open(path, "wb") as out:
        for positions in position_lists:
            out.write(array.array("Q", [len(positions), *sorted(positions)]).tobytes())
