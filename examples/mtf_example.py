#!/usr/bin/env python3
"""Three eyes through the model: a table of their modulation transfer, and
the figure of it against spatial frequency with the focus that yields the
maximum.

    PYTHONPATH=build/default/python /usr/bin/python3 examples/mtf_example.py [FIGURE]

FIGURE is mtf.png when not given; its extension chooses the format.
"""

import sys

from matplotlib.figure import Figure

import talvore
import talvore.plot

# Three eyes measured over a 5 mm pupil in white light: c(4,0) and the RMS
# of all higher-order aberrations, micrometres.
EYES = ["low", "moderate", "high"]
C40 = [0.05, 0.1, 0.2]
HOA = [0.12, 0.3, 0.45]
PUPIL_DIAMETER = 5.0
LIGHT = "white"


def evaluate() -> talvore.Result:
    return talvore.evaluate(C40, HOA, PUPIL_DIAMETER, LIGHT)


def table(result: talvore.Result) -> str:
    """The modulation-type metrics with a frequency, a row each, an eye per
    column."""
    rows = [f"{'metric':<16}" + "".join(f"{eye:>10}" for eye in EYES)]
    for metric in talvore.METRICS:
        if metric.kind == "modulation" and metric.frequency:
            values = result[metric.key]
            rows.append(f"{metric.key:<16}" + "".join(f"{v:>10.3f}" for v in values))
    return "\n".join(rows)


def figure(result: talvore.Result) -> Figure:
    """Two panels side by side: the modulation transfer and the focus of
    its maximum, a colour per eye."""
    fig = Figure(figsize=(10, 4), dpi=100, layout="constrained")
    left, right = fig.subplots(1, 2)
    talvore.plot.mtf(result, ax=left, labels=EYES)
    talvore.plot.focus(result, ax=right, labels=EYES)
    fig.suptitle(f"Three eyes, {PUPIL_DIAMETER:g} mm pupil, {LIGHT} light")
    return fig


def main(argv: list[str]) -> int:
    output = argv[1] if len(argv) > 1 else "mtf.png"
    result = evaluate()
    print(table(result))
    figure(result).savefig(output)
    print(f"figure: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
