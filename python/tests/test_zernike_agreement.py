"""talvore.from_zernike against talvore-batch on a few thousand random eyes
given by their Zernike vectors, bit for bit: the derived c40 and hoa, the
model's results and the standard deviations (the batch tool writes each in
the shortest text that reads back as the same single)."""

import csv
import io
import os
import subprocess

import numpy as np
import pytest

import talvore
from singles import same_singles

EYES = 3000
TERMS = 28  # to the 6th order


def decimal_texts(rng, low, high, size):
    """Decimals as exports hold them: 1 to 6 digits after the point."""
    digits = rng.integers(1, 7, size)
    values = rng.uniform(low, high, size)
    return [f"{v:.{d}f}" for v, d in zip(values, digits)]


def random_table(rng):
    """Eyes measured over 5 to 8 mm, each evaluated at a pupil of 4 mm to
    the smaller of 6 mm and its measured one (the largest ones often equal
    to it, where the vector is the model's input as it is)."""
    measured = decimal_texts(rng, 5.0, 8.0, EYES)
    pupil = [f"{min(6.0, float(m)) * u:.3f}" for m, u in zip(measured, rng.uniform(0.7, 1.0, EYES))]
    pupil = [p if float(p) >= 4.0 else "4" for p in pupil]
    for i in range(0, EYES, 10):
        if float(measured[i]) <= 6.0:
            pupil[i] = measured[i]
    # Larger terms for the lower orders, as eyes have them.
    scale = np.array([0.5] * 6 + [0.15] * 9 + [0.05] * 13)
    coefficients = [decimal_texts(rng, -s, s, EYES) for s in scale]
    light = rng.choice(["white", "monochromatic", "1", "2"], EYES)
    sd_c40 = decimal_texts(rng, 0.0, 0.05, EYES)
    sd_hoa = decimal_texts(rng, 0.0, 0.05, EYES)
    names = ["measured_pupil_diameter", "pupil_diameter", "light", "sd_c40", "sd_hoa"]
    lines = [",".join(names + [f"z{j}" for j in range(TERMS)])]
    for i in range(EYES):
        cells = [measured[i], pupil[i], light[i], sd_c40[i], sd_hoa[i]]
        lines.append(",".join(cells + [coefficients[j][i] for j in range(TERMS)]))
    vectors = np.array([[float(coefficients[j][i]) for j in range(TERMS)] for i in range(EYES)])
    return "\n".join(lines) + "\n", (vectors, [float(m) for m in measured],
                                     [float(p) for p in pupil], light,
                                     [float(s) for s in sd_c40], [float(s) for s in sd_hoa])


@pytest.fixture(scope="module")
def agreement(tmp_path_factory):
    if "TALVORE_BATCH" not in os.environ:
        pytest.skip("TALVORE_BATCH names no talvore-batch")
    table, (vectors, measured, pupil, light, sd_c40, sd_hoa) = random_table(
        np.random.default_rng(20261224))
    path = tmp_path_factory.mktemp("zernike") / "eyes.csv"
    path.write_text(table)
    done = subprocess.run([os.environ["TALVORE_BATCH"], str(path)], capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    assert len(rows) == EYES
    return rows, talvore.from_zernike(vectors, measured, pupil, light, sd_c40, sd_hoa)


KEYS = ["c40", "hoa"] + list(talvore.KEYS) + ["sd_" + key for key in talvore.KEYS]


@pytest.mark.parametrize("key", KEYS)
def test_agrees_bit_for_bit(agreement, key):
    rows, result = agreement
    same, where = same_singles(result[key], [row[key] for row in rows])
    assert same, f"{key} differs at rows {where.tolist()}"


def test_at_the_measured_pupil_c40_is_the_vectors_own(agreement):
    rows, _ = agreement
    at_measured = [row for row in rows if row["pupil_diameter"] == row["measured_pupil_diameter"]]
    assert len(at_measured) >= 100
    for row in at_measured:
        assert np.float32(row["c40"]) == np.float32(float(row["z12"])), row["z12"]
