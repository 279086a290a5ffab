"""examples/mtf_example.py: its table, and the figure it saves (size and
axes)."""

import os
import runpy
import subprocess
import sys
from pathlib import Path
from types import SimpleNamespace

import pytest

pytest.importorskip("matplotlib")

from png import png_size  # noqa: E402

SOURCE = Path(os.environ.get("TALVORE_SOURCE_DIR", Path(__file__).parents[2]))
EXAMPLE = SOURCE / "examples" / "mtf_example.py"


@pytest.fixture(scope="module")
def example():
    # The script's functions, without running it as the main program.
    return SimpleNamespace(**runpy.run_path(str(EXAMPLE), run_name="mtf_example"))


def test_the_script_prints_the_table_and_saves_the_figure(tmp_path):
    figure = tmp_path / "figure.png"
    done = subprocess.run([sys.executable, str(EXAMPLE), str(figure)], capture_output=True,
                          text=True, check=True, env={**os.environ, "MPLBACKEND": "Agg"})
    lines = done.stdout.splitlines()
    assert lines[0].split() == ["metric", "low", "moderate", "high"]
    # The worked example (0.1, 0.3, 5 mm, white light) is the middle eye.
    assert lines[4].split()[0::2] == ["max_mt_8", "0.446"]
    assert [line.split()[0] for line in lines[1:13]] == \
        [f"{stem}_{f}" for stem in ("max_mt", "mt_opt_focus") for f in (1, 2, 4, 8, 16, 32)]
    assert lines[13] == f"figure: {figure}"
    assert png_size(figure) == (1000, 400)


def test_the_figure_has_the_two_panels(example):
    figure = example.figure(example.evaluate())
    left, right = figure.axes
    assert (left.get_xlabel(), left.get_ylabel()) == ("spatial frequency (cpd)",
                                                      "modulation transfer")
    assert (right.get_xlabel(), right.get_ylabel()) == (
        "spatial frequency (cpd)", "focus yielding maximum modulation transfer (D)")
    assert len(left.get_lines()) == 6          # two curves for each of three eyes
    assert len(right.get_lines()) == 3 + 1     # a curve per eye, and the zero line
    assert [t.get_text() for t in left.get_legend().get_texts()][:3] == ["low", "moderate", "high"]


def test_the_figure_in_the_repository_is_small():
    committed = SOURCE / "examples" / "mtf.png"
    assert committed.stat().st_size < 100 * 1024
    assert png_size(committed) == (1000, 400)
