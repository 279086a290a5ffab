"""examples/pupil_example.py: its table, and the figure it saves."""

import csv
import math
import os
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("matplotlib")

from png import png_size  # noqa: E402

SOURCE = Path(os.environ.get("TALVORE_SOURCE_DIR", Path(__file__).parents[2]))
EXAMPLE = SOURCE / "examples" / "pupil_example.py"


def test_the_script_prints_the_table_and_saves_the_figure(tmp_path):
    figure = tmp_path / "figure.png"
    done = subprocess.run([sys.executable, str(EXAMPLE), str(figure)], capture_output=True,
                          text=True, check=True, env={**os.environ, "MPLBACKEND": "Agg"})
    lines = done.stdout.splitlines()
    assert lines[0].split() == ["eye", "pupil", "c40", "hoa", "max_mt_8"]
    assert [line.split()[:2] for line in lines[1:7]] == [
        [eye, pupil] for eye in ("OD", "OS") for pupil in ("4", "5", "6")]
    # At the measured pupil the inputs are the vector's own: z12, and the
    # root of the sum of the squares of z6 onwards.
    with open(SOURCE / "examples" / "zernike_6mm.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    for line, row in zip((lines[3], lines[6]), rows):
        hoa = math.sqrt(sum(float(row[f"z{j}"]) ** 2 for j in range(6, 28)))
        assert line.split()[2:4] == [f"{float(row['z12']):.4f}", f"{hoa:.4f}"]
    # Smaller pupils, smaller aberrations, more modulation.
    values = [[float(x) for x in line.split()[2:]] for line in lines[1:7]]
    for eye in (values[0:3], values[3:6]):
        assert eye[0][0] < eye[1][0] < eye[2][0] and eye[0][1] < eye[1][1] < eye[2][1]
        assert eye[0][2] > eye[1][2] > eye[2][2]
    assert lines[7] == f"figure: {figure}"
    assert png_size(figure) == (1000, 400)


def test_the_figure_in_the_repository_is_small():
    committed = SOURCE / "examples" / "pupil.png"
    assert committed.stat().st_size < 100 * 1024
    assert png_size(committed) == (1000, 400)
