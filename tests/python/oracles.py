"""Brute-force oracles and hypothesis strategies shared by the textrove tests.

The oracles answer every query of the two index classes by brute force on
plain Python strings, including the order in which the index reports its
results: the lexicographic order of the suffixes that start at the
occurrences, with the end of a document sorting before every character.
"""

from __future__ import annotations

from hypothesis import strategies as st

# Alphabets of the three string widths. Each holds a character that forces its
# width (and, for 16 and 32 bits, a lone surrogate), plus U+0000 or two
# characters shared by all widths, so that patterns of one width meet texts of
# another.
ALPHABET_8 = "ab\x00\xe9"
ALPHABET_16 = "ab\u0100\ud800"
ALPHABET_32 = "ab\U0001f600\udc00"

# The documents of the MultiFMIndex docstring example.
THREE_DOCUMENTS = ["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"]

# The character that gives a string of each width that width.
WIDENING_CHAR = {8: "\xe9", 16: "\u0100", 32: "\U0001f600"}
ALPHABETS = {8: ALPHABET_8, 16: ALPHABET_16, 32: ALPHABET_32}
WIDTHS = (8, 16, 32)


def width_of(text: str) -> int:
    """The width of the string's internal representation: 8, 16 or 32 bits."""
    top = max(map(ord, text), default=0)
    return 8 if top < 0x100 else 16 if top < 0x10000 else 32


def find_all(text: str, pattern: str) -> list[int]:
    """Every start of `pattern` in `text`, overlapping ones included, ascending.

    The empty pattern occurs at every position 0 to len(text).
    """
    return [i for i in range(len(text) + 1) if text.startswith(pattern, i)]


def in_suffix_order(text: str, positions: list[int]) -> list[int]:
    """The positions ordered by the suffix of `text` starting at each."""
    return sorted(positions, key=lambda p: text[p:])


class MultiModel:
    """Brute-force answers for an index over a list of documents.

    The documents are laid out as the index lays them out: each followed by
    one separator that sorts before every character (all separators equal),
    and every answer lists its items in the order of the suffixes of that
    concatenation.
    """

    SEPARATOR = -1

    def __init__(self, documents: list[str]):
        self.documents = list(documents)
        self.symbols: list[int] = []
        self.starts: list[int] = []
        self.owner: list[tuple[int, int]] = []  # position -> (document, offset)
        for d, document in enumerate(self.documents):
            self.starts.append(len(self.symbols))
            for offset, ch in enumerate(document):
                self.symbols.append(ord(ch))
                self.owner.append((d, offset))
            self.symbols.append(self.SEPARATOR)
            self.owner.append((d, len(document)))
        # Python compares lists lexicographically and a proper prefix first,
        # exactly the suffix order of the index.
        self.rank = {p: r for r, p in enumerate(sorted(range(len(self.symbols)), key=lambda p: self.symbols[p:]))}

    def _ordered(self, positions):
        return sorted(positions, key=self.rank.__getitem__)

    def occurrences(self, pattern: str) -> list[tuple[int, int]]:
        """(document, offset) of every occurrence, in suffix order.

        The empty pattern also matches at each document's end (its separator),
        at offset = the document's length.
        """
        codes = [ord(ch) for ch in pattern]
        m = len(codes)
        found = [p for p in range(len(self.symbols)) if self.symbols[p : p + m] == codes]
        return [self.owner[p] for p in self._ordered(found)]

    def count(self, pattern: str) -> dict[int, int]:
        counts: dict[int, int] = {}
        for d, _ in self.occurrences(pattern):
            counts[d] = counts.get(d, 0) + 1
        return dict(sorted(counts.items()))

    def locate(self, pattern: str) -> dict[int, list[int]]:
        offsets: dict[int, list[int]] = {}
        for d, offset in self.occurrences(pattern):
            offsets.setdefault(d, []).append(offset)
        return dict(sorted(offsets.items()))

    def count_all(self, pattern: str) -> int:
        return len(self.occurrences(pattern))

    def contains(self, pattern: str) -> bool:
        return pattern in self.documents

    def startswith(self, prefix: str) -> list[int]:
        docs = [d for d, doc in enumerate(self.documents) if doc.startswith(prefix)]
        return sorted(docs, key=lambda d: self.rank[self.starts[d]])

    def endswith(self, suffix: str) -> list[int]:
        docs = [d for d, doc in enumerate(self.documents) if doc.endswith(suffix)]
        return sorted(docs, key=lambda d: self.rank[self.starts[d] + len(self.documents[d]) - len(suffix)])


# How the string form of a MultiFMIndex shows the characters of the alphabets
# above (every other one of them stands for itself).
# ruff reads the two lone surrogates as one character, U+FFFD.
SHOWN_AS = {"\x00": "\\0", "\ud800": "\\u{d800}", "\udc00": "\\u{dc00}"}  # noqa: F601


def multi_string_form(documents: list[str]) -> str:
    """str() of a MultiFMIndex over documents drawn from the alphabets."""
    shown = ('"' + "".join(SHOWN_AS.get(ch, ch) for ch in doc) + '"' for doc in documents)
    return "MultiFMIndex([" + ", ".join(shown) + "])"


@st.composite
def text_of_width(draw, width: int, min_size: int = 0, max_size: int = 60) -> str:
    """A string of exactly `width` bits drawn from that width's alphabet.

    The empty string is always 8-bit, so for 16 and 32 bits the widening
    character is inserted at a drawn position when the draw lacks it.
    """
    text = draw(st.text(alphabet=ALPHABETS[width], min_size=min_size, max_size=max_size))
    if width_of(text) != width:
        at = draw(st.integers(0, len(text)))
        text = text[:at] + WIDENING_CHAR[width] + text[at:]
    return text


def patterns_for(text: str):
    """Patterns worth asking about `text`: its substrings (hits, overlapping
    ones included) and short strings over all alphabets (mostly misses, some
    narrower or wider than the text)."""
    all_chars = "".join(sorted(set(ALPHABET_8 + ALPHABET_16 + ALPHABET_32)))
    substrings = st.builds(
        lambda i, j: text[min(i, j) : max(i, j)],
        st.integers(0, len(text)),
        st.integers(0, len(text)),
    )
    return st.one_of(substrings, st.text(alphabet=all_chars, max_size=4))


@st.composite
def documents_of_width(draw, width: int, max_docs: int = 6, max_size: int = 16) -> list[str]:
    """A list of documents whose widest member has `width` bits; the
    documents themselves mix all widths up to it, and empty ones."""
    allowed = [w for w in WIDTHS if w <= width]
    docs = draw(
        st.lists(
            st.sampled_from(allowed).flatmap(lambda w: st.text(alphabet=ALPHABETS[w], max_size=max_size)),
            min_size=0 if width == 8 else 1,
            max_size=max_docs,
        )
    )
    if docs and max(map(width_of, docs)) != width:
        d = draw(st.integers(0, len(docs) - 1))
        at = draw(st.integers(0, len(docs[d])))
        docs[d] = docs[d][:at] + WIDENING_CHAR[width] + docs[d][at:]
    return docs
