"""Resident memory of this process, read from /proc/self (the Python twin of
process_memory.hpp).

`reset_peak()` lowers the kernel's high-water mark (VmHWM) to the current
resident size, so that `peak_bytes()` read after a build is the largest
resident size reached during that build.
"""

import ctypes
import gc
import re

_libc = ctypes.CDLL("libc.so.6")


def _status_field_bytes(field: str) -> int:
    with open("/proc/self/status") as status:
        return int(re.search(rf"^{field}:\s+(\d+) kB", status.read(), re.M).group(1)) * 1024


def untrimmed_resident_bytes() -> int:
    """Current resident size as it stands: freed heap pages that malloc keeps count."""
    return _status_field_bytes("VmRSS")


def resident_bytes() -> int:
    """Current resident size, after collecting garbage and returning freed heap pages."""
    gc.collect()
    _libc.malloc_trim(0)
    return _status_field_bytes("VmRSS")


def anonymous_bytes() -> int:
    """Resident memory that is the process's own (heap, stacks), after
    collecting garbage and returning freed heap pages: not the page cache's
    file pages that a mapped file brings in, which processes share."""
    gc.collect()
    _libc.malloc_trim(0)
    return _status_field_bytes("RssAnon")


def file_backed_bytes() -> int:
    """Resident pages of mapped files, the shared libraries included."""
    return _status_field_bytes("RssFile")


def peak_bytes() -> int:
    return _status_field_bytes("VmHWM")


def reset_peak() -> None:
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")
