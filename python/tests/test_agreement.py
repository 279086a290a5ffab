"""talvore.evaluate and talvore.propagate against talvore-batch on a few
thousand random eyes, bit for bit: the batch tool writes each value in the
shortest text that reads back as the same single, so its text parsed back
is its float32."""

import csv
import io
import os
import subprocess

import numpy as np
import pytest

import talvore
from singles import same_singles

EYES = 4000


def decimal_texts(rng, low, high, size):
    """Decimals as tables hold them: 1 to 6 digits after the point."""
    digits = rng.integers(1, 7, size)
    values = rng.uniform(low, high, size)
    return [f"{v:.{d}f}" for v, d in zip(values, digits)]


def random_table(rng):
    """Rows that pass the batch tool's checks (c40 not above hoa, a pupil of
    4 to 6 mm), with the degenerate eyes among them: c40 = hoa, c40 = -hoa
    and c40 below -hoa."""
    hoa = decimal_texts(rng, 0.0, 0.8, EYES)
    c40 = decimal_texts(rng, -0.8, 0.8, EYES)
    for i in range(0, EYES, 50):
        c40[i] = hoa[i]
    for i in range(25, EYES, 100):
        c40[i] = "-" + hoa[i]
    c40 = [c if np.float32(c) <= np.float32(h) else "-" + c for c, h in zip(c40, hoa)]
    pupil = decimal_texts(rng, 4.0, 6.0, EYES)
    light = rng.choice(["white", "monochromatic", "1", "2"], EYES)
    sd_c40 = decimal_texts(rng, -0.05, 0.2, EYES)
    sd_hoa = decimal_texts(rng, -0.05, 0.2, EYES)
    lines = ["c40,hoa,pupil_diameter,light,sd_c40,sd_hoa"]
    lines += [",".join(row) for row in zip(c40, hoa, pupil, light, sd_c40, sd_hoa)]
    return "\n".join(lines) + "\n", (c40, hoa, pupil, light, sd_c40, sd_hoa)


def batch_results(table, tmp_path):
    path = tmp_path / "eyes.csv"
    path.write_text(table)
    done = subprocess.run([os.environ["TALVORE_BATCH"], str(path)], capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    return list(csv.DictReader(io.StringIO(done.stdout)))


@pytest.fixture(scope="module")
def agreement(tmp_path_factory):
    if "TALVORE_BATCH" not in os.environ:
        pytest.skip("TALVORE_BATCH names no talvore-batch")
    table, columns = random_table(np.random.default_rng(20261223))
    rows = batch_results(table, tmp_path_factory.mktemp("agreement"))
    assert len(rows) == EYES
    c40, hoa, pupil, light, sd_c40, sd_hoa = ([float(x) for x in c] if i != 3 else c
                                              for i, c in enumerate(columns))
    return rows, talvore.evaluate(c40, hoa, pupil, light), \
        talvore.propagate(c40, hoa, pupil, light, sd_c40, sd_hoa)


def test_the_table_has_the_degenerate_eyes(agreement):
    rows, values, sds = agreement
    assert np.isnan(values.hoa_beta).sum() >= 40
    assert np.isinf(sds.hoa_beta).sum() >= 80
    assert sum(1 for row in rows if row["warning"]) >= 120


@pytest.mark.parametrize("key", talvore.KEYS)
def test_values_agree_bit_for_bit(agreement, key):
    rows, values, _ = agreement
    same, where = same_singles(values[key], [row[key] for row in rows])
    assert same, f"{key} differs at rows {where.tolist()}"


@pytest.mark.parametrize("key", talvore.KEYS)
def test_standard_deviations_agree_bit_for_bit(agreement, key):
    rows, _, sds = agreement
    same, where = same_singles(sds[key], [row["sd_" + key] for row in rows])
    assert same, f"sd_{key} differs at rows {where.tolist()}"


@pytest.mark.parametrize("light", ["white", "monochromatic"])
def test_coefficients_are_the_tables_the_batch_tool_writes(light):
    if "TALVORE_BATCH" not in os.environ:
        pytest.skip("TALVORE_BATCH names no talvore-batch")
    done = subprocess.run([os.environ["TALVORE_BATCH"], "--coefficients"], capture_output=True,
                          text=True, check=True)
    rows = [row for row in csv.DictReader(io.StringIO(done.stdout)) if row["light"] == light]
    table = talvore.coefficients(light)
    assert len(rows) == len(table) == len(talvore.METRICS)
    for field in ("key", "name", "unit"):
        assert table[field].tolist() == [row[field] for row in rows], field
    for field in ("a0", "a1", "a2", "a3"):
        same, where = same_singles(table[field], [row[field] for row in rows])
        assert same, f"{field} differs at rows {where.tolist()}"
