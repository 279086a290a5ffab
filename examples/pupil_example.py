#!/usr/bin/env python3
"""Two eyes measured over 6 mm, as an aberrometer exports them (Zernike
coefficients to the 6th order, examples/zernike_6mm.csv), evaluated at pupils
from 4 to 6 mm: a table of the derived c(4,0) and HOA and of max_mt_8, and
the figure of them against pupil diameter.

    PYTHONPATH=build/default/python /usr/bin/python3 examples/pupil_example.py [FIGURE]

FIGURE is pupil.png when not given; its extension chooses the format.
"""

import csv
import sys
from pathlib import Path

import numpy as np
import numpy.typing as npt
from matplotlib.figure import Figure

import talvore
import talvore.plot

TABLE = Path(__file__).with_name("zernike_6mm.csv")
PUPILS = np.arange(4.0, 6.01, 0.25)
LIGHT = "white"


def read_table(path: Path = TABLE) -> tuple[list[str], npt.NDArray[np.float64],
                                           npt.NDArray[np.float64]]:
    """The eyes' names, measured pupils and coefficient vectors (z0 to z27)."""
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    names = [row["id"] for row in rows]
    measured = np.array([float(row["measured_pupil_diameter"]) for row in rows])
    vectors = np.array([[float(row[f"z{j}"]) for j in range(28)] for row in rows])
    return names, measured, vectors


def evaluate(measured: npt.NDArray[np.float64],
             vectors: npt.NDArray[np.float64]) -> talvore.Result:
    """Every eye at every pupil: results of shape (eyes, pupils)."""
    return talvore.from_zernike(vectors[:, np.newaxis, :], measured[:, np.newaxis], PUPILS, LIGHT)


def table(names: list[str], result: talvore.Result) -> str:
    rows = [f"{'eye':<4}{'pupil':>6}{'c40':>10}{'hoa':>10}{'max_mt_8':>10}"]
    for e, name in enumerate(names):
        for p in range(0, len(PUPILS), 4):
            rows.append(f"{name:<4}{result.pupil_diameter[e, p]:>6g}{result.c40[e, p]:>10.4f}"
                        f"{result.hoa[e, p]:>10.4f}{result.max_mt_8[e, p]:>10.3f}")
    return "\n".join(rows)


def figure(names: list[str], result: talvore.Result) -> Figure:
    """Two panels side by side: the model's inputs, and two metrics, against
    pupil diameter, a colour per eye."""
    fig = Figure(figsize=(10, 4), dpi=100, layout="constrained")
    left, right = fig.subplots(1, 2)
    talvore.plot.versus_pupil(result, ["c40", "hoa"], ax=left, labels=names)
    left.set_ylabel("c(4,0) and HOA at the pupil (µm)")
    # Room below the lines for the legend, which versus_pupil places where
    # it covers least.
    right.set_ylim(0.2, 0.8)
    talvore.plot.versus_pupil(result, ["max_mt_8", "mt_opt_focus_8"], ax=right, labels=names)
    right.set_ylabel("modulation transfer at 8 cpd")
    fig.suptitle(f"Two eyes measured over 6 mm, {LIGHT} light")
    return fig


def main(argv: list[str]) -> int:
    output = argv[1] if len(argv) > 1 else "pupil.png"
    names, measured, vectors = read_table()
    result = evaluate(measured, vectors)
    print(table(names, result))
    figure(names, result).savefig(output)
    print(f"figure: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
