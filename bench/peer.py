"""A running peer process, driven through its command loop (see
peers/sdsl_peer.cpp for the protocol)."""

import json
import subprocess


class Peer:
    """Starts `argv`, waiting for its first JSON line (the build's figures)."""

    def __init__(self, name: str, argv: list[str], env: dict[str, str]):
        self.name = name
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.ready = self._reply()

    def _reply(self) -> dict:
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"{self.name} stopped (exit status {self.process.wait()})")
        return json.loads(line)

    def ask(self, *command: str) -> dict:
        self.process.stdin.write(" ".join(map(str, command)) + "\n")
        self.process.stdin.flush()
        return self._reply()

    def close(self) -> None:
        self.process.stdin.close()
        if self.process.wait() != 0:
            raise RuntimeError(f"{self.name} failed with exit status {self.process.returncode}")


def run_once(name: str, argv: list[str], env: dict[str, str]) -> dict:
    """Starts a peer for its build figures alone and lets it end."""
    peer = Peer(name, argv, env)
    peer.close()
    return peer.ready
