"""Saving and loading: an index saved to a file loads, mapped or read, as an
index that answers exactly as the saved one; a save replaces the file a path
leads to, keeping its links and permissions, and refuses what is no regular
file; damaged files, other classes' files and files that are no index at all
are refused with ValueError, read ones by their header first."""

import errno
import gc
import os
import pathlib
import random
import re
import signal
import stat
import subprocess
import sys

import pytest

from sample_indexes import INDEXES, answers
from textrove import FMIndex, MultiFMIndex


@pytest.mark.parametrize("mmap", [True, False])
@pytest.mark.parametrize("make", INDEXES.values(), ids=INDEXES.keys())
def test_loaded_indexes_answer_as_the_saved_ones(tmp_path, make, mmap):
    index = make()
    path = tmp_path / "index.trv"
    index.save(path)
    loaded = type(index).load(path, mmap=mmap)
    assert type(loaded) is type(index)
    assert answers(loaded) == answers(index)
    assert sys.getsizeof(loaded) == sys.getsizeof(index)


@pytest.mark.parametrize("as_path", [str, pathlib.Path, os.fsencode], ids=["str", "Path", "bytes"])
def test_paths_may_be_str_bytes_or_path_like(tmp_path, as_path):
    path = as_path(tmp_path / "index.trv")
    FMIndex("abracadabra").save(path)
    assert FMIndex.load(path).count("abra") == 2
    assert FMIndex.load(path=path, mmap=False).count("abra") == 2


def test_save_replaces_a_file_whole_and_leaves_nothing_else(tmp_path):
    path = tmp_path / "index.trv"
    FMIndex("a much longer text than the second one, to be replaced").save(path)
    old = FMIndex.load(path)
    FMIndex("short").save(path)
    assert os.listdir(tmp_path) == ["index.trv"]
    assert FMIndex.load(path).item() == "short"
    # An index loaded before keeps the file it mapped: save replaces the
    # file, it never writes into it.
    assert old.item() == "a much longer text than the second one, to be replaced"


def test_a_failed_save_leaves_the_folder_as_it_was(tmp_path):
    (tmp_path / "taken").mkdir()
    with pytest.raises(IsADirectoryError) as info:
        FMIndex("abc").save(tmp_path / "taken")
    assert info.value.filename == tmp_path / "taken"
    with pytest.raises(FileNotFoundError):
        FMIndex("abc").save(tmp_path / "missing" / "index.trv")
    assert os.listdir(tmp_path) == ["taken"]


@pytest.mark.parametrize("target_exists", [True, False], ids=["target", "dangling"])
def test_save_through_links_replaces_their_target_and_keeps_the_links(tmp_path, target_exists):
    """A chain of relative links, the second in another folder, is followed
    to its end, as open(path, "w") follows it: the target gets the index
    (a dangling chain's target is created) and the links stay links."""
    (tmp_path / "store").mkdir()
    target = tmp_path / "store" / "real.trv"
    if target_exists:
        FMIndex("old").save(target)
    (tmp_path / "store" / "inner").symlink_to("real.trv")
    (tmp_path / "outer").symlink_to("store/inner")
    FMIndex("new").save(tmp_path / "outer")
    assert os.readlink(tmp_path / "outer") == "store/inner"
    assert os.readlink(tmp_path / "store" / "inner") == "real.trv"
    assert not target.is_symlink() and FMIndex.load(target).item() == "new"
    assert sorted(os.listdir(tmp_path)) == ["outer", "store"]
    assert sorted(os.listdir(tmp_path / "store")) == ["inner", "real.trv"]


def make_link_loop(path):
    path.symlink_to(path.name + ".other")
    path.with_name(path.name + ".other").symlink_to(path.name)


@pytest.mark.parametrize(
    "make, error",
    [
        (os.mkfifo, errno.EINVAL),
        (lambda path: path.symlink_to(os.devnull), errno.EINVAL),
        (lambda path: path.symlink_to(path.parent), errno.EISDIR),
        (make_link_loop, errno.ELOOP),
    ],
    ids=["fifo", "link-to-device", "link-to-folder", "link-loop"],
)
def test_save_refuses_paths_that_name_no_regular_file(tmp_path, make, error):
    """What is not a regular file is not replaced by one: the save raises
    and the path, its links and its folder are left as they were."""
    path = tmp_path / "index.trv"
    make(path)
    names = sorted(os.listdir(tmp_path))
    before = os.lstat(path)
    with pytest.raises(OSError) as info:
        FMIndex("abc").save(path)
    assert info.value.errno == error and info.value.filename == path
    after = os.lstat(path)
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)
    assert sorted(os.listdir(tmp_path)) == names


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o444, 0o4640], ids=oct)
def test_save_keeps_the_permissions_of_the_file_it_replaces(tmp_path, mode):
    """The replaced file's permission bits, but for set-user-ID and
    set-group-ID, which a saved index has no use for."""
    path = tmp_path / "index.trv"
    FMIndex("old").save(path)
    os.chmod(path, mode)
    FMIndex("new").save(path)
    assert stat.S_IMODE(os.stat(path).st_mode) == mode & 0o777
    assert FMIndex.load(path).item() == "new"


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="only root may give a file away")
def test_save_keeps_the_owner_of_the_file_it_replaces(tmp_path):
    path = tmp_path / "index.trv"
    FMIndex("old").save(path)
    os.chown(path, 12345, 23456)
    FMIndex("new").save(path)
    assert (os.stat(path).st_uid, os.stat(path).st_gid) == (12345, 23456)


def test_save_takes_the_longest_name_the_file_system_takes(tmp_path):
    path = tmp_path / ("n" * os.pathconf(tmp_path, "PC_NAME_MAX"))
    FMIndex("old").save(path)
    FMIndex("new").save(path)
    assert os.listdir(tmp_path) == [path.name]
    assert FMIndex.load(path).item() == "new"


def bytes_read_by_this_process():
    """What the process has read through read(2) and its kin so far."""
    for line in pathlib.Path("/proc/self/io").read_text().splitlines():
        if line.startswith("rchar:"):
            return int(line.split()[1])
    raise AssertionError("/proc/self/io has no rchar")


@pytest.mark.skipif(not os.path.exists("/proc/self/io"), reason="needs Linux's /proc/self/io")
@pytest.mark.parametrize(
    "starts_as_index, message",
    [
        (False, "not a textrove index file"),
        (True, "index file damaged: its length differs from the length its header records"),
    ],
    ids=["no-index", "index-header"],
)
def test_a_large_file_is_refused_by_its_header_before_the_rest_is_read(tmp_path, starts_as_index, message):
    """A 2 GiB sparse file (no disk taken) that is no index, or that starts
    with an index's header recording another length, is refused read as it
    is mapped, with the same message, having read no more than its header."""
    path = tmp_path / "large"
    if starts_as_index:
        FMIndex("abc").save(path)
    else:
        path.touch()
    os.truncate(path, 2 << 30)
    with pytest.raises(ValueError, match=f"^{message}$"):
        FMIndex.load(path, mmap=True)
    before = bytes_read_by_this_process()
    with pytest.raises(ValueError, match=f"^{message}$"):
        FMIndex.load(path, mmap=False)
    assert bytes_read_by_this_process() - before < 1 << 20


def test_a_mapped_index_reads_its_file_in_place(tmp_path):
    path = tmp_path / "index.trv"
    FMIndex("mississippi" * 1000).save(path)

    def mapped():
        return str(path) in pathlib.Path("/proc/self/maps").read_text()

    index = FMIndex.load(path)
    copy = index.__copy__()
    assert mapped()
    del index
    assert mapped(), "a copy keeps the mapping"
    del copy
    gc.collect()
    assert not mapped()
    read = FMIndex.load(path, mmap=False)
    assert not mapped() and read.count("issi") == 2000


@pytest.mark.parametrize(
    "saved, loader, message",
    [
        (FMIndex("abc"), MultiFMIndex, "the file holds an FMIndex, not a MultiFMIndex"),
        (MultiFMIndex(["abc"]), FMIndex, "the file holds a MultiFMIndex, not an FMIndex"),
    ],
    ids=["FMIndex-as-Multi", "Multi-as-FMIndex"],
)
def test_another_classes_file_is_refused_by_name(tmp_path, saved, loader, message):
    saved.save(tmp_path / "index.trv")
    with pytest.raises(ValueError, match=f"^{message}$"):
        loader.load(tmp_path / "index.trv")


@pytest.mark.parametrize("content", [b"", b"hello", b"just some text, " * 20, b"\x89TXR\r\n\x1a\n"])
def test_files_that_are_no_index_are_refused(tmp_path, content):
    (tmp_path / "other").write_bytes(content)
    for cls in (FMIndex, MultiFMIndex):
        with pytest.raises(ValueError, match="^not a textrove index file$"):
            cls.load(tmp_path / "other")


def test_unreadable_paths_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        FMIndex.load(tmp_path / "absent.trv")
    assert info.value.filename == tmp_path / "absent.trv"
    with pytest.raises(IsADirectoryError):
        MultiFMIndex.load(tmp_path, mmap=False)


def damaged_variants(valid: bytes, rng: random.Random):
    """Files that differ from a valid one: truncated, with a flipped bit, a
    random 64-bit word, a zeroed header or extra bytes at the end."""
    for length in sorted(rng.sample(range(len(valid)), 60)) + [len(valid) - 1]:
        yield f"truncated to {length}", valid[:length]
    for at in rng.sample(range(len(valid)), 150):
        damaged = bytearray(valid)
        damaged[at] ^= 1 << rng.randrange(8)
        yield f"bit flipped in byte {at}", bytes(damaged)
    for at in rng.sample(range(0, len(valid) - 8, 8), 40):
        damaged = bytearray(valid)
        damaged[at : at + 8] = rng.randbytes(8)
        yield f"random word at {at}", bytes(damaged)
    yield "zeroed header", bytes(64) + valid[64:]
    yield "extra bytes", valid + b"\0" * 64


@pytest.mark.parametrize(
    "make",
    [INDEXES[name] for name in ("fm-8bit", "fm-16bit-lone-surrogate", "fm-32bit", "multi-three", "multi-mixed-widths")],
    ids=["fm-8bit", "fm-16bit", "fm-32bit", "multi-8bit", "multi-32bit"],
)
def test_every_damaged_variant_is_refused(tmp_path, make):
    index = make()
    path = tmp_path / "index.trv"
    index.save(path)
    valid = path.read_bytes()
    rng = random.Random(len(valid))
    for what, variant in damaged_variants(valid, rng):
        path.write_bytes(variant)
        for mmap in (True, False):
            with pytest.raises(ValueError):
                type(index).load(path, mmap=mmap)
                pytest.fail(f"{what}: loaded")
        with pytest.raises(ValueError):
            type(index)._from_bytes(variant)
    # The index that was saved is untouched by all of this.
    assert answers(index) == answers(make())


def test_argument_errors():
    with pytest.raises(TypeError, match=r"^FMIndex.load\(\) missing required argument 'path' \(pos 1\)$"):
        FMIndex.load()
    with pytest.raises(TypeError, match="expected str, bytes or os.PathLike object, not int"):
        FMIndex.load(3)
    with pytest.raises(TypeError, match=r"^MultiFMIndex.save\(\) got an unexpected keyword argument 'mmap'$"):
        MultiFMIndex(["a"]).save("x", mmap=True)
    with pytest.raises(ValueError, match="embedded null byte"):
        FMIndex("a").save("a\0b")
    with pytest.raises(TypeError, match="a bytes-like object is required"):
        FMIndex._from_bytes("not bytes")


def crc32c(data: bytes) -> int:
    """CRC-32C, the checksum of format version 2, a bit at a time."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def header_checksum(data: bytes) -> int:
    """The checksum that a version-2 file's header records: of the header
    before it and the section table after it."""
    sections = int.from_bytes(data[32:40], sys.byteorder)
    return crc32c(bytes(data[:60]) + bytes(data[64 : 64 + 32 * sections]))


def widened(saved: bytes, bits: int) -> bytes:
    """The file with its header's element width set to `bits` and the
    header's checksum recomputed: a valid file of an index kept wider than
    its characters need, as only another writer would make one."""
    data = bytearray(saved)
    data[20:24] = bits.to_bytes(4, sys.byteorder)
    data[60:64] = header_checksum(data).to_bytes(4, sys.byteorder)
    return bytes(data)


FILES = pathlib.Path(__file__).parent / "files"


@pytest.mark.parametrize(
    "name, make",
    [
        ("version-1-fm-index.trv", lambda: FMIndex("abracadabra, Ωmega abracadabra")),
        (
            "version-1-multi-fm-index.trv",
            lambda: MultiFMIndex(["the cat sat", "a cat and a hat \U0001f408", "", "dogs"]),
        ),
    ],
)
def test_files_saved_in_format_version_1_load_and_save_as_version_2(tmp_path, name, make):
    """The files were saved by textrove's writer of format version 1, whose
    checksum is CRC-32, before version 2; a save writes version 2, whose
    checksum is CRC-32C."""
    saved = (FILES / name).read_bytes()
    assert int.from_bytes(saved[12:16], sys.byteorder) == 1
    expected = make()
    for mmap in (True, False):
        loaded = type(expected).load(FILES / name, mmap=mmap)
        assert answers(loaded) == answers(expected)
    loaded.save(tmp_path / name)
    resaved = (tmp_path / name).read_bytes()
    assert int.from_bytes(resaved[12:16], sys.byteorder) == 2
    assert int.from_bytes(resaved[60:64], sys.byteorder) == header_checksum(resaved)
    assert answers(type(expected).load(tmp_path / name)) == answers(expected)


@pytest.mark.parametrize("version", [0, 3, 2**32 - 1])
def test_files_of_other_format_versions_are_refused_by_name(tmp_path, version):
    path = tmp_path / "index.trv"
    FMIndex("abracadabra").save(path)
    data = bytearray(path.read_bytes())
    data[12:16] = version.to_bytes(4, sys.byteorder)
    data[60:64] = header_checksum(data).to_bytes(4, sys.byteorder)
    path.write_bytes(data)
    message = (
        "the index file was saved in a format version that this textrove does not read (it reads versions 1 and 2)"
    )
    for mmap in (True, False):
        with pytest.raises(ValueError, match=rf"^{re.escape(message)}$"):
            FMIndex.load(path, mmap=mmap)


@pytest.mark.parametrize("text", ["abracadabra", "", "δέλτα" * 50, "中文" * 40])
def test_an_index_kept_wider_than_its_text_reads_back_the_same_str(tmp_path, text):
    """The text comes back in the width its characters call for: a str of
    another width would compare unequal to the same characters."""
    path = tmp_path / "index.trv"
    FMIndex(text).save(path)
    loaded = FMIndex._from_bytes(widened(path.read_bytes(), 32))
    assert loaded.item() == text
    assert str(loaded) == f'FMIndex("{text}")'
    assert loaded.count("a") == text.count("a")


# A child that loads an index saved by its parent and answers from it, so
# that an index moves between processes as a file.
LOADER_SCRIPT = """
import sys
from textrove import FMIndex
index = FMIndex.load(sys.argv[1])
print(index.count("abra"), index.locate("cad"))
"""


def test_another_process_loads_the_same_file(tmp_path):
    path = tmp_path / "index.trv"
    FMIndex("abracadabra").save(path)
    child = subprocess.run(
        [sys.executable, "-c", LOADER_SCRIPT, str(path)], capture_output=True, text=True, timeout=60, check=True
    )
    assert child.stdout.split("\n")[0] == "2 [4]"


@pytest.mark.skipif(not hasattr(signal, "SIGKILL"), reason="needs POSIX signals")
def test_a_killed_save_leaves_any_existing_file_intact(tmp_path):
    """A writer killed mid-save leaves the old file as it was: the new one is
    only ever renamed over it once complete."""
    path = tmp_path / "index.trv"
    FMIndex("old text").save(path)
    script = (
        "import sys\nfrom textrove import FMIndex\nindex = FMIndex('x' * 3_000_000 + 'y')\n"
        "print('built', flush=True)\nwhile True:\n    index.save(sys.argv[1])\n"
    )
    child = subprocess.Popen([sys.executable, "-c", script, str(path)], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "built\n"
    finally:
        child.kill()
        child.wait()
    loaded = FMIndex.load(path)
    assert loaded.item() in ("old text", "x" * 3_000_000 + "y")
