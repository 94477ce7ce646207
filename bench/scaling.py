"""How the FMIndex build grows with the text, on real 8-bit text found on this
machine (machine_text.py).

    PYTHONPATH=bench/peers .venv/bin/python bench/scaling.py [--sizes N ...] [--json PATH] [--plot PATH]

For each size (default 10 million, 100 million and 1 billion characters;
`--sizes 1e6 5e6` for others), a fresh process takes that many characters
of the machine's text and reports: the build's wall time, its peak resident
memory above the size before it (the text held throughout) in bytes per
character, the time `item()` takes to read the text back (checked equal to
the text), and the index's own account of its size (sys.getsizeof) per
character. One line per size as it finishes; `--json` writes the figures,
`--plot` draws build seconds per million characters and peak bytes per
character against the size (matplotlib).
"""

import argparse
import json
import subprocess
import sys
import time

from machine_text import machine_text
from process_memory import peak_bytes, reset_peak, resident_bytes
from textrove import FMIndex

COLUMNS = "{:>15} {:>9} {:>11} {:>11} {:>10} {:>12}"


def measure(size: int) -> dict:
    """Builds the index over `size` characters in this process (a fresh one)."""
    text, unrepeated = machine_text(size)
    before = resident_bytes()
    reset_peak()
    start = time.perf_counter()
    fm = FMIndex(text)
    build_seconds = time.perf_counter() - start
    peak = peak_bytes() - before
    start = time.perf_counter()
    read_back = fm.item()
    item_seconds = time.perf_counter() - start
    if read_back != text:
        raise SystemExit(f"item() differs from the text at {size:,} characters")
    return {
        "characters": size,
        "unrepeated_characters": unrepeated,
        "build_seconds": build_seconds,
        "build_peak_bytes_per_character": peak / size,
        "item_seconds": item_seconds,
        "index_bytes_per_character": sys.getsizeof(fm) / size,
    }


def measure_in_fresh_process(size: int) -> dict:
    run = subprocess.run([sys.executable, __file__, "--measure", str(size)], stdout=subprocess.PIPE, text=True)
    if run.returncode:
        raise SystemExit(f"the run over {size:,} characters failed (exit status {run.returncode})")
    return json.loads(run.stdout)


def print_row(figures: dict) -> None:
    size = figures["characters"]
    print(
        COLUMNS.format(
            f"{size:,}",
            f"{figures['build_seconds']:.2f}",
            f"{figures['build_seconds'] / size * 1e6:.3f}",
            f"{figures['build_peak_bytes_per_character']:.2f}",
            f"{figures['item_seconds']:.3f}",
            f"{figures['index_bytes_per_character']:.3f}",
        ),
        flush=True,
    )
    if figures["unrepeated_characters"] < size:
        print(
            f"{'':>15} the machine has only {figures['unrepeated_characters']:,} characters of plain text: "
            "repeated to fill the size",
            flush=True,
        )


def plot(results: list[dict], path: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    sizes = [figures["characters"] for figures in results]
    panels = {
        "build seconds per million characters": [
            figures["build_seconds"] / figures["characters"] * 1e6 for figures in results
        ],
        "peak bytes per character during the build": [figures["build_peak_bytes_per_character"] for figures in results],
    }
    figure, all_axes = plt.subplots(1, len(panels), figsize=(10, 4), layout="constrained")
    for axes, (label, values) in zip(all_axes, panels.items(), strict=True):
        axes.plot(sizes, values, "o-")
        axes.set(xscale="log", xlabel="characters of real 8-bit text", ylabel=label, ylim=(0, 1.15 * max(values)))
        axes.grid(True, which="both", alpha=0.3)
    figure.suptitle("FMIndex build against text size")
    figure.savefig(path, dpi=120)
    print(f"plot written to {path}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(
        "--sizes",
        metavar="N",
        type=lambda value: int(float(value)),
        nargs="+",
        default=[10_000_000, 100_000_000, 1_000_000_000],
        help="characters to index, one fresh process each (1e6 is fine; default 1e7 1e8 1e9)",
    )
    parser.add_argument("--json", metavar="PATH", help="write the figures there as JSON")
    parser.add_argument("--plot", metavar="PATH", help="draw the figures there (needs matplotlib)")
    parser.add_argument("--measure", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.measure is not None:
        print(json.dumps(measure(options.measure)))
        return
    if options.plot:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            raise SystemExit("--plot needs matplotlib, which this Python cannot import") from None
    if min(options.sizes) < 1:
        parser.error("every size must be at least one character")

    print(COLUMNS.format("characters", "build s", "s per M", "peak B/ch", "item() s", "index B/ch"), flush=True)
    results = []
    for size in options.sizes:
        results.append(measure_in_fresh_process(size))
        print_row(results[-1])
        if options.json:  # after each size, so that a long run keeps what it measured
            with open(options.json, "w") as output:
                json.dump(results, output, indent=1)
    if options.plot:
        plot(results, options.plot)


if __name__ == "__main__":
    main()
