"""The report's plots (matplotlib): build time and memory per corpus, and
count time by pattern length."""

import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

from figures import BUILD_PEERS, COUNT_LENGTHS, INDEX_PEERS, PEER_LABELS, build, query  # noqa: E402

COLOURS = {
    "textrove": "#d62728",
    "sdsl-huff": "#1f77b4",
    "sdsl-wm": "#2ca02c",
    "sdsl-rrr": "#9467bd",
    "divsufsort": "#7f7f7f",
}


def build_plot(results: dict, path: pathlib.Path) -> None:
    corpora = list(results["corpora"])
    figure, axes = plt.subplots(1, 2, figsize=(12, 4.2))
    width = 0.8 / len(BUILD_PEERS)
    for panel, (field, scale, label) in zip(
        axes,
        [
            ("build_seconds", 1e9, "build time, ns per character"),
            ("build_peak_bytes", 1, "peak RSS during build, bytes per character"),
        ],
        strict=True,
    ):
        for i, peer in enumerate(BUILD_PEERS):
            xs, ys = [], []
            for x, name in enumerate(corpora):
                corpus = results["corpora"][name]
                value = build(corpus, peer, field)
                if value is not None:
                    xs.append(x + (i - len(BUILD_PEERS) / 2 + 0.5) * width)
                    ys.append(value * scale / corpus["corpus"]["length"] if field == "build_seconds" else value)
            panel.bar(xs, ys, width, label=PEER_LABELS[peer], color=COLOURS[peer])
        panel.set_xticks(range(len(corpora)), corpora)
        panel.set_title(label)
        panel.grid(axis="y", alpha=0.3)
    axes[0].legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def count_plot(results: dict, path: pathlib.Path) -> None:
    corpora = list(results["corpora"])
    columns = 3
    rows = (len(corpora) + columns - 1) // columns
    figure, axes = plt.subplots(rows, columns, figsize=(12, 3.6 * rows), squeeze=False)
    for panel, name in zip(axes.flat, corpora, strict=False):
        corpus = results["corpora"][name]
        for peer in INDEX_PEERS:
            panel.plot(
                COUNT_LENGTHS,
                [query(corpus, f"count-{m}", peer) for m in COUNT_LENGTHS],
                marker="o",
                label=PEER_LABELS[peer],
                color=COLOURS[peer],
            )
        panel.set_xscale("log", base=2)
        panel.set_yscale("log")
        panel.set_xticks(COUNT_LENGTHS, [str(m) for m in COUNT_LENGTHS])
        panel.set_title(f"{name}: count, µs per query")
        panel.set_xlabel("pattern length")
        panel.grid(alpha=0.3, which="both")
    for panel in axes.flat[len(corpora) :]:
        panel.axis("off")
    axes.flat[0].legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def render(results: dict, output: pathlib.Path) -> dict[str, str]:
    """Writes the plots into `output`; returns their file names by kind."""
    names = {"build": "benchmarks-build.png", "count": "benchmarks-count.png"}
    build_plot(results, output / names["build"])
    count_plot(results, output / names["count"])
    return names
