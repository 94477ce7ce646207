"""Real 8-bit text found on this machine, for the stand-alone benchmarks.

`machine_text(size)` joins the plain-text files (sources, headers,
documentation) under pyenv's interpreters, then /usr/share/doc, /usr/include
and /usr/share, in that order and each root's files by sorted path. Each
byte is one character (Latin-1), NULs are dropped, and a file whose content
was already taken is skipped, so the text repeats as little as the machine
allows. Files are read only until there are enough characters.
"""

import hashlib
import pathlib

ROOTS = (
    *sorted(pathlib.Path.home().glob(".pyenv/versions/*")),
    pathlib.Path("/usr/share/doc"),
    pathlib.Path("/usr/include"),
    pathlib.Path("/usr/share"),
)
SUFFIXES = frozenset({".py", ".pyi", ".c", ".h", ".cc", ".cpp", ".hpp", ".txt", ".rst", ".md", ".html", ".htm", ".tex"})


def plain_text_files():
    for root in ROOTS:
        yield from (path for path in sorted(root.rglob("*")) if path.suffix in SUFFIXES and path.is_file())


def machine_text(size: int) -> tuple[str, int]:
    """`size` characters of the machine's text, and how many of them come
    before any repetition: fewer than `size` when the machine has less text,
    which is then repeated to fill `size`."""
    pieces, total, seen = [], 0, set()
    for path in plain_text_files():
        try:
            data = path.read_bytes()
        except OSError:
            continue
        digest = hashlib.blake2b(data, digest_size=16).digest()
        if digest in seen:
            continue
        seen.add(digest)
        pieces.append(data.replace(b"\0", b"").decode("latin-1"))
        total += len(pieces[-1])
        if total >= size:
            return "".join(pieces)[:size], size
    if not total:
        raise RuntimeError(f"no plain-text files under {', '.join(map(str, ROOTS))}")
    text = "".join(pieces)
    del pieces
    repeats, rest = divmod(size, total)
    return text * repeats + text[:rest], total
