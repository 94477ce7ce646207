"""Runs the benchmark suite and writes every raw figure to a JSON file.

    python bench/measure.py [--smoke] OUTPUT.json

Per corpus, every index peer (textrove, and sdsl-lite's three variants) is
built once per round in a fresh process, in an order that rotates from round
to round; the processes of the first round stay up and answer the query sets,
again peer after peer in rotating order within each round. libdivsufsort
sorts the suffixes of each 8-bit corpus once per round. The builds of
sdsl-lite's two other variants run once (the first round only). Every answer file is
compared with textrove's before its time is kept: a difference stops the run.
The standard-library documents are measured by documents.py, one fresh
process per round.

Needs the textrove module and the C++ peers built: bench/run does both and
passes their locations in TEXTROVE_MODULE_DIR and TEXTROVE_PEERS_DIR.
"""

import json
import os
import pathlib
import platform
import subprocess
import sys
import time

import corpora
import queries
from peer import Peer, run_once

BENCH = pathlib.Path(__file__).resolve().parent
ROOT = BENCH.parent
ANSWERS = BENCH / "data" / "answers"
SDSL_VARIANTS = ("sdsl-huff", "sdsl-wm", "sdsl-rrr")
REPEATED_BUILDS = ("textrove", "sdsl-huff", "divsufsort")
THREAD_PEERS = ("textrove", "sdsl-huff")  # sdsl's C++ threads: the machine's own scaling
INDEX_PEERS = ("textrove", *SDSL_VARIANTS)
COUNT_SETS = [f"count-{m}" for m in queries.COUNT_LENGTHS] + [f"absent-{queries.ABSENT_LENGTH}"]
LOCATE_SET = f"locate-{queries.LOCATE_LENGTH}"
PLAIN_QUERIES = [
    ("count", "plain-count-8"),
    ("locate", "plain-locate-8"),
    ("contains", "plain-count-8"),
    ("startswith", "plain-count-8"),
]


class Settings:
    def __init__(self, smoke: bool):
        self.smoke = smoke
        self.length = corpora.SMOKE_LENGTH if smoke else corpora.FULL_LENGTH
        self.queries = 1_000 if smoke else 10_000
        self.rounds = 1 if smoke else 3
        self.peers_dir = pathlib.Path(os.environ["TEXTROVE_PEERS_DIR"])
        self.env = dict(
            os.environ,
            PYTHONPATH=os.pathsep.join([str(BENCH), str(BENCH / "peers"), os.environ["TEXTROVE_MODULE_DIR"]]),
        )

    def argv(self, peer: str, width: int, corpus: pathlib.Path) -> list[str]:
        if peer == "textrove":
            return [sys.executable, str(BENCH / "peers/textrove_peer.py"), str(width), str(corpus)]
        if peer == "python":
            return [sys.executable, str(BENCH / "peers/plain_python_peer.py"), str(width), str(corpus)]
        if peer == "divsufsort":
            return [str(self.peers_dir / "divsufsort_peer"), str(corpus)]
        return [str(self.peers_dir / "sdsl_peer"), peer.removeprefix("sdsl-"), str(width), str(corpus)]


def rotated(items, round_number):
    shift = round_number % len(items)
    return list(items[shift:]) + list(items[:shift])


class AnswerCheck:
    """Keeps the first answer file given for each question and stops the run
    when a later one differs."""

    def __init__(self):
        self.expected = {}

    def __call__(self, question: tuple, peer: str, path: pathlib.Path) -> None:
        answers = path.read_bytes()
        first = self.expected.setdefault(question, (peer, answers))
        if first[1] != answers:
            raise SystemExit(f"{peer} and {first[0]} answered {question} differently; see {path}")


def measure_corpus(settings: Settings, corpus: corpora.Corpus) -> dict:
    path = corpora.prepare(corpus, settings.length)
    meta = json.loads(path.with_suffix(".json").read_text())
    width = corpus.width
    sets = queries.prepare(path, width, settings.queries)
    answers = ANSWERS / corpus.name
    answers.mkdir(parents=True, exist_ok=True)
    check = AnswerCheck()
    figures = {
        "corpus": meta,
        "load": [os.getloadavg()],
        "build": {},
        "query": {},
        "threads": {},
        "plain": {},
        "bulk": [],
    }

    def record(table, key, peer, value):
        figures[table].setdefault(key, {}).setdefault(peer, []).append(value)

    def ask(peer, name, command, query_set, question):
        answer_path = answers / f"{name}-{command}-{query_set}.bin"
        reply = peer.ask(command, sets[query_set], answer_path)
        check(question, name, answer_path)
        return reply

    builders = INDEX_PEERS + (("divsufsort",) if width == 1 else ())
    running = {}
    for round_number in range(settings.rounds):
        # Only the builds that the targets compare are repeated: the others take minutes.
        repeated = [name for name in builders if round_number == 0 or name in REPEATED_BUILDS]
        for name in rotated(repeated, round_number):
            print(f"  build {name} (round {round_number + 1})", flush=True)
            if name == "divsufsort" or round_number > 0:
                figures["build"].setdefault(name, []).append(
                    run_once(name, settings.argv(name, width, path), settings.env)
                )
            else:
                running[name] = Peer(name, settings.argv(name, width, path), settings.env)
                figures["build"].setdefault(name, []).append(running[name].ready)
    plain = Peer("python", settings.argv("python", width, path), settings.env)

    textrove = running["textrove"]
    for round_number in range(settings.rounds):
        print(f"  queries (round {round_number + 1})", flush=True)
        for query_set in COUNT_SETS + [LOCATE_SET]:
            command = "locate" if query_set == LOCATE_SET else "count"
            for name in rotated(INDEX_PEERS, round_number):
                reply = ask(running[name], name, command, query_set, (command, query_set))
                record("query", query_set, name, reply["seconds"] / reply["items"] * 1e6)
        reply = ask(textrove, "textrove", "iterate", LOCATE_SET, ("locate", LOCATE_SET))
        record("query", "iterate-8", "textrove", reply["seconds"] / reply["items"] * 1e6)
        figures["bulk"].append(textrove.ask("bulk"))
        for command, query_set in (("count", "count-32"), ("locate", LOCATE_SET)):
            for name in rotated(THREAD_PEERS, round_number):
                reply = running[name].ask("threads", command, sets[query_set])
                record("threads", f"{command} {query_set}", name, reply)
        for command, query_set in PLAIN_QUERIES:
            for name, peer in rotated([("textrove", textrove), ("python", plain)], round_number):
                reply = ask(peer, name, command, query_set, (command, query_set))
                record("plain", command, name, reply["seconds"] / reply["items"] * 1e6)
        reply = plain.ask("str_count", sets["plain-count-8"])
        record("plain", "str_count", "python", reply["seconds"] / reply["items"] * 1e6)
    for peer in [*running.values(), plain]:
        peer.close()
    figures["load"].append(os.getloadavg())
    return figures


def measure_documents(settings: Settings) -> list[dict]:
    rounds = []
    for round_number in range(settings.rounds):
        print(f"  documents (round {round_number + 1})", flush=True)
        argv = [sys.executable, str(BENCH / "documents.py"), str(round_number)] + (
            ["--smoke"] if settings.smoke else []
        )
        output = subprocess.run(argv, env=settings.env, check=True, stdout=subprocess.PIPE, text=True).stdout
        rounds.append(json.loads(output))
    return rounds


def command_output(*argv: str) -> str:
    return subprocess.run(argv, check=True, capture_output=True, text=True, cwd=ROOT).stdout.strip()


def machine() -> dict:
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "")
    return {
        "cpu": cpu,
        "cores": os.cpu_count(),
        "memory_bytes": os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES"),
        "python": platform.python_version(),
        "sdsl": command_output("dpkg-query", "-W", "-f=${Version}", "libsdsl-dev"),
        "divsufsort": command_output("dpkg-query", "-W", "-f=${Version}", "libdivsufsort-dev"),
        "commit": command_output("git", "describe", "--always", "--dirty", "--abbrev=12"),
        "source_changes": command_output("git", "status", "--porcelain", "--", "src", "CMakeLists.txt"),
    }


def main():
    smoke = "--smoke" in sys.argv
    output = pathlib.Path([arg for arg in sys.argv[1:] if arg != "--smoke"][0])
    settings = Settings(smoke)
    started = time.time()
    results = {
        "smoke": smoke,
        "rounds": settings.rounds,
        "queries": settings.queries,
        "started": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(started)),
        "machine": machine(),
        "corpora": {},
    }
    for corpus in corpora.ALL:
        print(f"{corpus.name} (at {(time.time() - started) / 60:.1f} min)", flush=True)
        results["corpora"][corpus.name] = measure_corpus(settings, corpus)
    print(f"standard library documents (at {(time.time() - started) / 60:.1f} min)", flush=True)
    results["documents"] = measure_documents(settings)
    results["minutes"] = (time.time() - started) / 60
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(json.dumps(results, indent=1))
    print(f"wrote {output} after {results['minutes']:.1f} minutes")


if __name__ == "__main__":
    main()
