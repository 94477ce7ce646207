"""The benchmark corpora: real texts taken from Debian packages.

Each corpus is fetched with `apt-get download`, unpacked with `dpkg -x` and
turned into one string, cut to a fixed number of characters. It is stored as
its raw code units (1, 2 or 4 bytes each, little-endian) in
bench/data/corpora/NAME-LENGTH.bin, next to NAME-LENGTH.json describing it.

The 8-bit corpora keep every character of Latin-1 and write "?" for the
rare others (typographic quotes, a few emoji), so that they stay 8-bit
strings; the 16-bit corpus likewise replaces the astral characters. NUL
characters are dropped everywhere, since sdsl-lite reserves the value 0.

    python bench/corpora.py [--smoke]    # prepares every corpus
"""

import dataclasses
import gzip
import html
import itertools
import json
import pathlib
import re
import subprocess
import sys
import tarfile
from collections.abc import Callable, Iterator

DATA = pathlib.Path(__file__).resolve().parent / "data"
DEBS = DATA / "debs"
UNPACKED = DATA / "unpacked"
CORPORA = DATA / "corpora"

FULL_LENGTH = 50_000_000
SMOKE_LENGTH = 1_000_000
LARGEST_CODE_UNIT = {1: 0xFF, 2: 0xFFFF, 4: 0x10FFFF}


@dataclasses.dataclass(frozen=True)
class Corpus:
    name: str
    kind: str
    description: str
    packages: tuple[str, ...]
    width: int  # bytes per code unit
    documents: Callable[[dict[str, pathlib.Path]], Iterator[str]]  # the texts, given each package's root
    length: int = FULL_LENGTH  # characters kept; fewer when the texts are shorter


_TAG = re.compile(r"<[^>]*>")
_SCRIPT = re.compile(r"<(script|style)\b.*?</\1>", re.S | re.I)


def _html_text(markup: str) -> str:
    return html.unescape(_TAG.sub("", _SCRIPT.sub("", markup)))


def _read(path: pathlib.Path) -> str:
    return path.read_bytes().decode("utf-8", errors="replace")


def _dictionaries(roots):
    for package, name in (("dict-gcide", "gcide"), ("dict-wn", "wn")):
        with gzip.open(roots[package] / f"usr/share/dictd/{name}.dict.dz") as dictionary:
            yield dictionary.read().decode("utf-8", errors="replace")


def _kernel_sources(roots):
    (tarball,) = (roots["linux-source-6.1"] / "usr/src").glob("linux-source-*.tar.xz")
    with tarfile.open(tarball, "r|xz") as archive:
        for member in archive:
            if member.isfile() and member.name.endswith((".c", ".h")):
                yield archive.extractfile(member).read().decode("utf-8", errors="replace")


def _python_html(roots):
    for path in sorted((roots["python3.11-doc"] / "usr/share/doc").glob("python3.*/html/**/*.html")):
        yield _read(path)


def _dna_reads(roots):
    (bundle,) = (roots["wtdbg2-examples"] / "usr/share/doc/wtdbg2-examples").glob("*.tar.gz")
    with tarfile.open(bundle, "r|gz") as archive:
        for member in archive:
            if member.name.endswith(".fastq"):
                # FASTQ records are four lines; the second one is the read.
                lines = (line.decode("ascii") for line in archive.extractfile(member))
                yield from itertools.islice(lines, 1, None, 4)


def _cjk_man_pages(roots):
    for package, language in (("manpages-ja", "ja"), ("manpages-zh", "zh_CN")):
        for path in sorted((roots[package] / "usr/share/man" / language).rglob("*.gz")):
            yield gzip.decompress(path.read_bytes()).decode("utf-8", errors="replace")


def _emoji_annotations(roots):
    cldr = roots["unicode-cldr-core"] / "usr/share/unicode/cldr/common"
    for folder in ("annotations", "annotationsDerived"):
        for path in sorted((cldr / folder).glob("*.xml")):
            yield _read(path)


ALL = [
    Corpus(
        "dictionary",
        "prose",
        "English dictionaries (GCIDE, WordNet) as dictd serves them",
        ("dict-gcide", "dict-wn"),
        1,
        _dictionaries,
    ),
    Corpus(
        "source",
        "source code",
        "C sources and headers of the Linux kernel, in archive order",
        ("linux-source-6.1",),
        1,
        _kernel_sources,
    ),
    Corpus("html", "markup", "the Python documentation as HTML pages", ("python3.11-doc",), 1, _python_html),
    Corpus(
        "dna",
        "DNA",
        "PacBio reads of E. coli (wtdbg2's sample data), one read per line",
        ("wtdbg2-examples",),
        1,
        _dna_reads,
    ),
    Corpus(
        "cjk",
        "16-bit prose",
        "Japanese and Simplified Chinese manual pages (roff sources)",
        ("manpages-ja", "manpages-zh"),
        2,
        _cjk_man_pages,
    ),
    Corpus(
        "emoji",
        "32-bit text",
        "CLDR emoji annotations in every locale (XML)",
        ("unicode-cldr-core",),
        4,
        _emoji_annotations,
        length=12_500_000,
    ),
]


def fetch(package: str) -> pathlib.Path:
    """The unpacked root of a Debian package, downloaded and unpacked once."""
    DEBS.mkdir(parents=True, exist_ok=True)
    debs = sorted(DEBS.glob(f"{package}_*.deb"))
    if not debs:
        subprocess.run(["apt-get", "download", package], cwd=DEBS, check=True)
        debs = sorted(DEBS.glob(f"{package}_*.deb"))
    root = UNPACKED / package
    if not root.exists():
        partial = UNPACKED / f"{package}.partial"
        subprocess.run(["rm", "-rf", str(partial)], check=True)
        UNPACKED.mkdir(parents=True, exist_ok=True)
        subprocess.run(["dpkg", "-x", str(debs[-1]), str(partial)], check=True)
        partial.rename(root)
    return root


def package_version(package: str) -> str:
    deb = sorted(DEBS.glob(f"{package}_*.deb"))[-1]
    return subprocess.run(
        ["dpkg-deb", "-f", str(deb), "Version"], check=True, capture_output=True, text=True
    ).stdout.strip()


def _cut(documents: Iterator[str], length: int, largest: int) -> tuple[str, int]:
    """The first `length` characters of the documents joined, NULs dropped and
    characters above `largest` replaced by "?"; also the number replaced."""
    too_wide = re.compile(f"[{re.escape(chr(largest + 1))}-\U0010ffff]") if largest < 0x10FFFF else None
    parts, kept, replaced = [], 0, 0
    for document in documents:
        part = document.replace("\0", "")[: length - kept]
        if too_wide:
            part, count = too_wide.subn("?", part)
            replaced += count
        parts.append(part)
        kept += len(part)
        if kept == length:
            break
    return "".join(parts), replaced


def prepare(corpus: Corpus, length: int) -> pathlib.Path:
    """Writes the corpus cut to at most `length` characters; returns its path."""
    length = min(length, corpus.length)
    path = CORPORA / f"{corpus.name}-{length}.bin"
    if path.exists():
        return path
    roots = {package: fetch(package) for package in corpus.packages}
    text, replaced = _cut(corpus.documents(roots), length, LARGEST_CODE_UNIT[corpus.width])
    CORPORA.mkdir(parents=True, exist_ok=True)
    encoding = {1: "latin-1", 2: "utf-16-le", 4: "utf-32-le"}[corpus.width]
    path.with_suffix(".json").write_text(
        json.dumps(
            {
                "name": corpus.name,
                "kind": corpus.kind,
                "description": corpus.description,
                "packages": [{"name": p, "version": package_version(p)} for p in corpus.packages],
                "width": corpus.width,
                "length": len(text),
                "replaced": replaced,
            },
            indent=2,
        )
    )
    path.write_bytes(text.encode(encoding))
    return path


def main():
    length = SMOKE_LENGTH if "--smoke" in sys.argv else FULL_LENGTH
    for corpus in ALL:
        path = prepare(corpus, length)
        print(f"{corpus.name:<12}{path.stat().st_size / 1e6:8.1f} MB  {path.name}")


if __name__ == "__main__":
    main()
