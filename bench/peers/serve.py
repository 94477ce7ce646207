"""The command loop of the Python peers; see sdsl_peer.cpp for the protocol.

A peer prints one JSON line when it is ready, then reads commands
`NAME QUERIES [ANSWERS]` from standard input, one per line, and prints the
JSON object that the command's handler returns.
"""

import json
import sys
from collections.abc import Callable


def say(figures: dict) -> None:
    print(json.dumps(figures), flush=True)


def serve(handlers: dict[str, Callable[..., dict]]) -> None:
    for line in sys.stdin:
        name, *arguments = line.split()
        say(handlers[name](*arguments))
