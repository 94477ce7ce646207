"""The module's surface: attributes, type properties, signatures, docstrings
(their examples run against the real classes) and argument errors."""

import collections.abc
import copy
import inspect
import random
import re
import sys
import types
import weakref

import pytest

import textrove
from textrove import FMIndex, MultiFMIndex

# Each class's methods in the order of its method table. The two tables match
# but for count_all and __reversed__, which only MultiFMIndex has. The table's
# __getitem__, which gives the subscript slot a docstring, takes the slot's
# place in the class dict.
MULTI_METHODS = [
    "__copy__",
    "__deepcopy__",
    "item",
    "contains",
    "count_all",
    "count",
    "locate",
    "iter_locate",
    "count_many",
    "contains_many",
    "locate_many",
    "startswith",
    "endswith",
    "__reversed__",
    "save",
    "load",
    "__reduce__",
    "__setstate__",
    "_from_bytes",
    "__sizeof__",
]
METHODS = {
    FMIndex: [name for name in MULTI_METHODS if name not in ("count_all", "__reversed__")],
    MultiFMIndex: MULTI_METHODS,
}

# Methods taking one string, with the name of their parameter.
STRING_PARAMETERS = {
    "contains": "pattern",
    "count_all": "pattern",
    "count": "pattern",
    "locate": "pattern",
    "iter_locate": "pattern",
    "startswith": "prefix",
    "endswith": "suffix",
}
# Methods taking an iterable of strings.
BATCH_METHODS = ("count_many", "contains_many", "locate_many")


def make_index(cls):
    return FMIndex("mississippi") if cls is FMIndex else MultiFMIndex(["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"])


def string_methods(cls):
    return [(cls, name, STRING_PARAMETERS[name]) for name in METHODS[cls] if name in STRING_PARAMETERS]


ALL_STRING_METHODS = string_methods(FMIndex) + string_methods(MultiFMIndex)


def method_id(case):
    return f"{case[0].__name__}.{case[1]}"


def plain(value):
    """A query result in comparable form: iterators are drained."""
    if isinstance(value, (int, bool, list, dict)):
        return value
    return list(value)


# ----------------------------------------------------------------------------
# Module and types


def test_module_attributes():
    assert textrove.__all__ == ["FMIndex", "MultiFMIndex"]
    assert type(textrove.__all__) is list
    assert textrove.__doc__ == ""
    assert textrove.__name__ == "textrove"
    assert textrove.FMIndex is FMIndex and textrove.MultiFMIndex is MultiFMIndex
    standard = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}
    own = set(vars(textrove)) - standard
    assert own == {"FMIndex", "MultiFMIndex", "__all__"}


def test_reimport_returns_the_same_module():
    import importlib

    assert importlib.import_module("textrove") is textrove


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_class_identity(cls):
    assert cls.__module__ == "textrove"
    assert repr(cls) == f"<class 'textrove.{cls.__name__}'>"
    assert cls.__qualname__ == cls.__name__
    assert cls.__name__ in ("FMIndex", "MultiFMIndex")
    assert cls.__bases__ == (object,)


def iter_locate_types():
    return [type(FMIndex("a").iter_locate("a")), type(MultiFMIndex(["a"]).iter_locate("a"))]


@pytest.mark.parametrize(
    "cls",
    [FMIndex, MultiFMIndex, *iter_locate_types()],
    ids=["FMIndex", "MultiFMIndex", "IterLocate-FMIndex", "IterLocate-MultiFMIndex"],
)
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_instances_have_no_dict_and_no_weak_references(cls):
    index = make_index(cls)
    with pytest.raises(AttributeError):
        index.anything = 1
    assert not hasattr(index, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(index)


def test_fm_index_is_subscriptable_but_not_iterable():
    """fm[i] reads one character back; iterating would read the whole text
    one character at a time, so an FMIndex is no sequence."""
    fm = make_index(FMIndex)
    with pytest.raises(TypeError):
        iter(fm)
    assert fm[0] == "m"
    assert not isinstance(fm, collections.abc.Sequence)


def test_multi_fm_index_is_a_read_only_reversible_collection_of_documents():
    """It honours Collection and Reversible; it is no Sequence, whose count
    and index would mean something else."""
    docs = make_index(MultiFMIndex)
    assert isinstance(docs, collections.abc.Collection) and isinstance(docs, collections.abc.Reversible)
    assert not isinstance(docs, collections.abc.Sequence)
    assert list(docs) == docs.item() and list(reversed(docs)) == docs.item()[::-1]
    assert docs.item()[-1] in docs and docs.item()[-1][1:] not in docs
    assert list(reversed(MultiFMIndex([]))) == []
    with pytest.raises(TypeError):
        docs[0] = "x"


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_help_describes_subscripts(cls):
    assert isinstance(vars(cls)["__getitem__"], types.MethodDescriptorType)
    assert cls.__getitem__.__doc__.startswith("Return `self[key]`")
    assert cls.__getitem__.__text_signature__ == "($self, key, /)"
    assert str(inspect.signature(cls.__getitem__)) == "(self, key, /)"


def halves(text):
    return [text[: len(text) // 2], text[len(text) // 2 :]]


@pytest.mark.parametrize(
    "cls, data", [(FMIndex, lambda text: text), (MultiFMIndex, halves)], ids=["FMIndex", "MultiFMIndex"]
)
def test_getsizeof_reports_the_memory_of_the_index(cls, data):
    sizes = [sys.getsizeof(cls(data("ab\u0100" * n))) for n in (0, 1_000, 10_000, 100_000)]
    assert sizes == sorted(set(sizes))
    text = "abcdefghij" * 100_000
    index = cls(data(text))
    # At least 3 bits per character: fewer than the BWT of ten letters takes.
    assert sys.getsizeof(index) > len(text) * 3 // 8
    # Copies share the index and each reports all of it.
    assert sys.getsizeof(copy.copy(index)) == sys.getsizeof(copy.deepcopy(index)) == sys.getsizeof(index)


def test_getsizeof_follows_the_distinct_characters_not_their_code_values():
    # Two CJK characters: tables of a few entries, not as long as their code values.
    assert sys.getsizeof(FMIndex("中文")) < 2048
    # Every code point once, shuffled: a million distinct characters, each with
    # its own code, run, leaf and C-table entry.
    points = [chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000]
    random.Random(1).shuffle(points)
    text = "".join(points)
    index = FMIndex(text)
    assert sys.getsizeof(index) < 20 * len(text)
    assert index.item() == text
    starts = range(0, len(text) - 1, 9_999)
    assert [index.locate(text[i : i + 2]) for i in starts] == [[i] for i in starts]
    assert index.count(text[-1]) == 1 and index.endswith(text[-3:]) and not index.contains("a" + text[0])


# ----------------------------------------------------------------------------
# Signatures and method tables


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_class_text_signature(cls):
    assert cls.__text_signature__ == "(data)"
    assert str(inspect.signature(cls)) == "(data)"


@pytest.mark.parametrize("cls, names", list(METHODS.items()), ids=["FMIndex", "MultiFMIndex"])
def test_method_table_order(cls, names):
    method_types = (types.MethodDescriptorType, types.ClassMethodDescriptorType)
    declared = [name for name, value in vars(cls).items() if isinstance(value, method_types) and name != "__getitem__"]
    assert declared == names


def expected_signature(name):
    if name in ("__copy__", "__reduce__", "__reversed__", "__sizeof__", "item"):
        return "($self)", "(self, /)"
    if name == "__setstate__":
        return "($self, state)", "(self, /, state)"
    if name == "__deepcopy__":
        return "($self, _memo)", "(self, /, _memo)"
    if name == "save":
        return "($self, path)", "(self, /, path)"
    if name == "load":
        return "($type, path, *, mmap=True)", "(path, *, mmap=True)"
    if name == "_from_bytes":
        return "($type, data)", "(data)"
    parameter = "patterns" if name in BATCH_METHODS else STRING_PARAMETERS[name]
    return f"($self, {parameter})", f"(self, /, {parameter})"


@pytest.mark.parametrize(
    "cls, name",
    [(cls, n) for cls, names in METHODS.items() for n in names],
    ids=lambda v: getattr(v, "__name__", v),
)
def test_method_signatures(cls, name):
    text_signature, signature = expected_signature(name)
    method = getattr(cls, name)
    assert method.__text_signature__ == text_signature
    assert str(inspect.signature(method)) == signature


def test_slots_present():
    for cls in (FMIndex, MultiFMIndex):
        for slot in ("__len__", "__contains__", "__str__", "__repr__", "__new__", "__getitem__"):
            assert slot in vars(cls), (cls, slot)
    assert "__iter__" in vars(MultiFMIndex) and "__iter__" not in vars(FMIndex)


# ----------------------------------------------------------------------------
# Docstrings


FM_CLASS_DOC = (
    "An FM-index for efficient full-text search on a single string.\n\nThe FM-index is a compressed text index based "
    "on the Burrows–Wheeler Transform (BWT).  \nIt supports fast substring queries whose runtime depends only on the "
    "pattern length,  \nnot on the size of the indexed text.\n\n### Construction\n#### Time / Space Complexity\n- "
    "Time: `O(N log σ)`\n- Space: `O(N log σ)` bits for the index; `O(N log N)` bits while it is built (its suffix "
    "array, 4 bytes per character, 8 from 2³² characters on)\n\nwhere:\n- `N` = length of the indexed string\n"
    "- `σ` = size of the alphabet (2⁸ for UCS-1, 2¹⁶ for UCS-2, etc.)\n\n```python\nfrom textrove import FMIndex\n\n"
    'fm = FMIndex("mississippi")\n```'
)
MULTI_CLASS_DOC = (
    "A multi-document FM-index for fast substring search across multiple strings.  \n\nInternally, all strings are "
    "concatenated with separators and indexed as a single FM-index,  \nwhile preserving the ability to map matches "
    "back to their original documents.  \n\n### Construction\n#### Time / Space Complexity\n- Time: `O(S log σ)`\n- "
    "Space: `O(S log σ)` bits for the index; `O(S log S)` bits while it is built (its suffix array, 4 bytes per "
    "character, 8 from 2³² characters on)\n\nwhere:\n- `S` = total length of all indexed strings\n"
    "- `σ` = size of the alphabet (2⁸ for UCS-1, 2¹⁶ for UCS-2, etc.)\n\n```python\n"
    "from textrove import MultiFMIndex\n\nmfm = "
    'MultiFMIndex(["abcabcabcabc", "xxabcabcxxabc", "abcababcabc"])\n```'
)


@pytest.mark.parametrize(
    "owner, expected",
    [
        (FMIndex, FM_CLASS_DOC),
        (MultiFMIndex, MULTI_CLASS_DOC),
        (
            FMIndex.count,
            "Count how many times a pattern appears in the indexed string.\n\n#### Complexity\n\n- Time: "
            '`O(|pattern| log σ)`\n- Space: `O(|pattern|)`\n\n#### Examples\n```python\nfm.count("issi")\n# 2\n```',
        ),
        (
            FMIndex.locate,
            "Locate all starting positions of the pattern in the indexed string.  \n⚠️ Order of returned positions is "
            "not guaranteed.\n\n#### Complexity\n\n- Time: `O((|pattern| + |count|) log σ)`\n- Space: "
            '`O(|pattern| + |count|)`\n\n#### Examples\n```python\nfm.locate("issi")\n# [4, 1]\n```',
        ),
        (
            FMIndex.endswith,
            "Check if the indexed string ends with the given suffix.\n\n#### Complexity\n\n- Time: `O(|suffix| log "
            "σ)`\n- Space: `O(|suffix|)`\n\nwhere:\n- `|suffix|` = length of the suffix\n- `σ` = size of the alphabet "
            '(2⁸ for UCS-1, 2¹⁶ for UCS-2, etc.)\n\n#### Examples\n```python\nfm.endswith("pi")\n# True\n```',
        ),
        (
            MultiFMIndex.count,
            "Count occurrences per document.  \nReturns {doc_index: count}.\n\n#### Complexity\n\n- Time: "
            "`O((|pattern| + |total_count|) log σ)`\n- Space: `O(|pattern| + |output|)`\n\n#### Examples\n```python\n"
            'mfm.count("abc")\n# {0: 4, 1: 3, 2: 3}\n```',
        ),
        (
            MultiFMIndex.iter_locate,
            "Lazily locate all occurrences of the pattern across documents.\n\nYields `(doc_index, position)` pairs "
            "without constructing\nan intermediate result dictionary.\n\n⚠️ Order of yielded results is not "
            "guaranteed.\n\n### Complexity\n\n- Time: `O(|pattern| log σ)` to initialize, then `O(log σ)` per yielded "
            'occurrence.\n- Space: `O(|pattern|)`\n\n#### Examples\n```python\niter = mfm.iter_locate("abc")\n'
            "next(iter)\n# (2, 8)\nnext(iter)\n# (1, 10)\n...\n```",
        ),
        *[
            (
                cls.__reduce__,
                "Return how to rebuild the index from the bytes of its file, so that pickling copies the index "
                "instead of building it again: pickle makes an instance of the class without building it, and "
                "`__setstate__` fills it with those bytes.",
            )
            for cls in (FMIndex, MultiFMIndex)
        ],
        *[
            (
                cls.__sizeof__,
                "Return the size of the index in memory, in bytes. Copies share one index, and each reports its full "
                "size.",
            )
            for cls in (FMIndex, MultiFMIndex)
        ],
    ],
    ids=[
        "FMIndex",
        "MultiFMIndex",
        "FMIndex.count",
        "FMIndex.locate",
        "FMIndex.endswith",
        "MultiFMIndex.count",
        "MultiFMIndex.iter_locate",
        "FMIndex.__reduce__",
        "MultiFMIndex.__reduce__",
        "FMIndex.__sizeof__",
        "MultiFMIndex.__sizeof__",
    ],
)
def test_docstring_text(owner, expected):
    assert owner.__doc__ == expected


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_copy_methods_have_no_docstring_body(cls):
    assert cls.__copy__.__doc__ is None
    assert cls.__deepcopy__.__doc__ is None


def python_blocks(doc):
    return re.findall(r"```python\n(.*?)```", doc, re.S)


def run_example(block, namespace):
    """Runs one docstring example: a line followed by a `# value` line is an
    expression whose repr must be that value; other lines are statements.
    Returns the number of checked results."""
    lines = [line for line in block.splitlines() if line.strip() and line.strip() != "..."]
    checked = 0
    i = 0
    while i < len(lines):
        line = lines[i]
        assert not line.startswith("#"), f"result line without an expression: {line!r}"
        if i + 1 < len(lines) and lines[i + 1].startswith("# "):
            actual = eval(line, namespace)
            assert repr(actual) == lines[i + 1][2:], line
            checked += 1
            i += 2
        else:
            exec(line, namespace)
            i += 1
    return checked


@pytest.mark.parametrize(
    "cls, name",
    [(cls, n) for cls, names in METHODS.items() for n in names if not n.startswith("_")],
    ids=lambda v: getattr(v, "__name__", v),
)
def test_docstring_examples_hold(cls, name):
    (setup,) = python_blocks(cls.__doc__)
    namespace = {}
    run_example(setup, namespace)
    blocks = python_blocks(getattr(cls, name).__doc__)
    assert blocks, "every method documents an example"
    checked = sum(run_example(block, namespace) for block in blocks)
    assert checked >= 1


# ----------------------------------------------------------------------------
# Argument errors


@pytest.mark.parametrize("case", ALL_STRING_METHODS, ids=method_id)
def test_missing_argument(case):
    cls, name, parameter = case
    with pytest.raises(TypeError) as info:
        getattr(make_index(cls), name)()
    assert str(info.value) == f"{cls.__name__}.{name}() missing required argument '{parameter}' (pos 1)"


@pytest.mark.parametrize("case", ALL_STRING_METHODS, ids=method_id)
def test_surplus_argument(case):
    cls, name, _ = case
    with pytest.raises(TypeError) as info:
        getattr(make_index(cls), name)("a", "b")
    assert str(info.value) == f"{cls.__name__}.{name}() takes at most 1 argument (2 given)"
    with pytest.raises(TypeError) as info:
        getattr(make_index(cls), name)("a", "b", "c")
    assert str(info.value) == f"{cls.__name__}.{name}() takes at most 1 argument (3 given)"


@pytest.mark.parametrize("case", ALL_STRING_METHODS, ids=method_id)
def test_unexpected_keyword(case):
    cls, name, parameter = case
    index = make_index(cls)
    with pytest.raises(TypeError) as info:
        getattr(index, name)(x="a")
    assert str(info.value) == f"{cls.__name__}.{name}() got an unexpected keyword argument 'x'"
    # An unknown keyword next to a valid argument is still refused.
    with pytest.raises(TypeError) as info:
        getattr(index, name)("a", x="a")
    assert str(info.value) == f"{cls.__name__}.{name}() got an unexpected keyword argument 'x'"
    other = "pattern" if parameter != "pattern" else "prefix"
    with pytest.raises(TypeError) as info:
        getattr(index, name)(**{other: "a"})
    assert str(info.value) == f"{cls.__name__}.{name}() got an unexpected keyword argument '{other}'"


@pytest.mark.parametrize("case", ALL_STRING_METHODS, ids=method_id)
def test_argument_given_twice(case):
    cls, name, parameter = case
    with pytest.raises(TypeError) as info:
        getattr(make_index(cls), name)("a", **{parameter: "a"})
    assert str(info.value) == f"argument for {cls.__name__}.{name}() given by name ('{parameter}') and position (1)"


@pytest.mark.parametrize("case", ALL_STRING_METHODS, ids=method_id)
@pytest.mark.parametrize("value", [1, b"abc", None, ["a"], 1.5], ids=["int", "bytes", "None", "list", "float"])
def test_argument_must_be_str(case, value):
    cls, name, parameter = case
    index = make_index(cls)
    message = f"{cls.__name__}.{name}() argument '{parameter}' must be str, not {type(value).__name__}"
    with pytest.raises(TypeError) as info:
        getattr(index, name)(value)
    assert str(info.value) == message
    with pytest.raises(TypeError) as info:
        getattr(index, name)(**{parameter: value})
    assert str(info.value) == message


@pytest.mark.parametrize("case", ALL_STRING_METHODS, ids=method_id)
@pytest.mark.parametrize("pattern", ["abc", "ss", "", "zz", "\u0100"])
def test_keyword_and_str_subclass_forms_equal_positional(case, pattern):
    class Text(str):
        pass

    cls, name, parameter = case
    index = make_index(cls)
    method = getattr(index, name)
    expected = plain(method(pattern))
    assert plain(method(**{parameter: pattern})) == expected
    assert plain(method(Text(pattern))) == expected
    assert plain(method(**{parameter: Text(pattern)})) == expected


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
@pytest.mark.parametrize("name", ["item", "__copy__", "__reduce__", "__sizeof__"])
def test_methods_without_arguments_refuse_arguments(cls, name):
    method = getattr(make_index(cls), name)
    with pytest.raises(TypeError, match=re.escape(f"{cls.__name__}.{name}() takes no arguments (1 given)")):
        method("a")
    with pytest.raises(TypeError, match=re.escape(f"{cls.__name__}.{name}() takes no keyword arguments")):
        method(x="a")


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
@pytest.mark.parametrize(
    "memo", [{}, None, 1, "memo", object(), b"x"], ids=["dict", "None", "int", "str", "object", "bytes"]
)
def test_deepcopy_memo_accepts_anything(cls, memo):
    index = make_index(cls)
    for duplicate in (index.__deepcopy__(memo), index.__deepcopy__(_memo=memo)):
        assert type(duplicate) is cls and duplicate is not index
        assert duplicate.item() == index.item()
    if isinstance(memo, dict):
        assert memo == {}  # neither read nor updated


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_deepcopy_argument_errors(cls):
    index = make_index(cls)
    name = cls.__name__
    cases = [
        ((), {}, f"{name}.__deepcopy__() missing required argument '_memo' (pos 1)"),
        (({}, {}), {}, f"{name}.__deepcopy__() takes at most 1 argument (2 given)"),
        ((), {"memo": {}}, f"{name}.__deepcopy__() got an unexpected keyword argument 'memo'"),
        (({},), {"_memo": {}}, f"argument for {name}.__deepcopy__() given by name ('_memo') and position (1)"),
    ]
    for args, kwargs, message in cases:
        with pytest.raises(TypeError) as info:
            index.__deepcopy__(*args, **kwargs)
        assert str(info.value) == message


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_in_operator_requires_str(cls):
    index = make_index(cls)
    for value, type_name in [(1, "int"), (b"a", "bytes"), (None, "NoneType")]:
        with pytest.raises(TypeError) as info:
            value in index  # noqa: B015 (the comparison is what raises)
        assert str(info.value) == f"'in <{cls.__name__}>' requires string as left operand, not {type_name}"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "FMIndex() missing required argument 'data' (pos 1)"),
        (("a", "b"), {}, "FMIndex() takes at most 1 argument (2 given)"),
        ((), {"text": "a"}, "FMIndex() got an unexpected keyword argument 'text'"),
        (("a",), {"data": "a"}, "argument for FMIndex() given by name ('data') and position (1)"),
        ((1,), {}, "FMIndex() argument 'data' must be str, not int"),
        ((b"abc",), {}, "FMIndex() argument 'data' must be str, not bytes"),
        ((None,), {}, "FMIndex() argument 'data' must be str, not NoneType"),
        ((["abc"],), {}, "FMIndex() argument 'data' must be str, not list"),
        ((), {"data": 1}, "FMIndex() argument 'data' must be str, not int"),
    ],
)
def test_fm_index_constructor_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        FMIndex(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "MultiFMIndex() missing required argument 'data' (pos 1)"),
        ((["a"], ["b"]), {}, "MultiFMIndex() takes at most 1 argument (2 given)"),
        ((), {"docs": ["a"]}, "MultiFMIndex() got an unexpected keyword argument 'docs'"),
        ((["a"],), {"data": ["a"]}, "argument for MultiFMIndex() given by name ('data') and position (1)"),
        (({"a"},), {}, "MultiFMIndex() argument 'data' must be Sequence, not set"),
        ((1,), {}, "MultiFMIndex() argument 'data' must be Sequence, not int"),
        ((None,), {}, "MultiFMIndex() argument 'data' must be Sequence, not NoneType"),
        (({"a": 1},), {}, "MultiFMIndex() argument 'data' must be Sequence, not dict"),
        ((), {"data": {"a"}}, "MultiFMIndex() argument 'data' must be Sequence, not set"),
    ],
)
def test_multi_fm_index_constructor_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        MultiFMIndex(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("cls, data", [(FMIndex, "mississippi"), (MultiFMIndex, ["abc", "xabc"])])
def test_constructor_keyword_form_equals_positional(cls, data):
    assert cls(data=data).item() == cls(data).item()


@pytest.mark.parametrize("cls", [FMIndex, MultiFMIndex])
def test_failed_call_leaves_index_usable(cls):
    index = make_index(cls)
    before = (index.item(), str(index), len(index), plain(index.locate("ab")))
    for bad in (lambda: index.count(1), lambda: index.locate(), lambda: 1 in index, lambda: index.item(1)):
        with pytest.raises(TypeError):
            bad()
    assert (index.item(), str(index), len(index), plain(index.locate("ab"))) == before
    assert copy.copy(index).item() == before[0]
