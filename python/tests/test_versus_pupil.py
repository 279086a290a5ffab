"""talvore.plot.versus_pupil: the lines it draws from a from_zernike result,
their labels and axes, and its errors."""

import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")

import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

import talvore  # noqa: E402
import talvore.plot  # noqa: E402

PUPILS = [6.0, 4.0, 5.0, 4.5, 5.5]


def vectors(eyes):
    c = np.random.default_rng(3).uniform(-0.05, 0.05, (eyes, 28))
    c[:, 12] = 0.15
    return c


def axes():
    return Figure().add_subplot()


def test_one_eye_one_key_is_one_line_in_pupil_order():
    result = talvore.from_zernike(vectors(1)[0], 6.0, PUPILS, "white")
    ax = talvore.plot.versus_pupil(result, "max_mt_8", ax=axes())
    (line,) = ax.get_lines()
    order = np.argsort(PUPILS)
    assert line.get_xdata().tolist() == sorted(np.float32(PUPILS).tolist())
    assert line.get_ydata().tolist() == result.max_mt_8[order].tolist()
    assert line.get_label() == "maximum modulation transfer at 8 cpd"
    assert ax.get_xlabel() == "pupil diameter (mm)"
    assert ax.get_ylabel() == "maximum modulation transfer at 8 cpd"
    legend = [t.get_text().replace("\n", " ") for t in ax.get_legend().get_texts()]
    assert legend == ["maximum modulation transfer at 8 cpd"]


def test_several_eyes_and_keys_are_a_colour_per_eye_and_a_style_per_key():
    result = talvore.from_zernike(vectors(2)[:, np.newaxis, :], 6.0, PUPILS, "white")
    ax = talvore.plot.versus_pupil(result, ["c40", "hoa"], ax=axes(), labels=["OD", "OS"])
    lines = ax.get_lines()
    assert [line.get_label() for line in lines] == ["OD: c40", "OS: c40", "OD: hoa", "OS: hoa"]
    assert [line.get_linestyle() for line in lines] == ["-", "-", "--", "--"]
    assert lines[0].get_color() == lines[2].get_color() != lines[1].get_color()
    assert lines[1].get_ydata().tolist() == np.sort(result.c40[1]).tolist()  # c40 rises with pupil
    assert ax.get_ylabel() == "value"
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert legend == ["OD", "OS", "c40", "hoa"]


def test_draws_on_the_current_axes_without_ax():
    import matplotlib.pyplot as plt

    plt.figure()
    result = talvore.from_zernike(vectors(1)[0], 6.0, PUPILS, "white")
    assert talvore.plot.versus_pupil(result, "beta") is plt.gca()
    plt.close("all")


def test_pupils_on_another_axis_than_the_last_are_refused():
    # Two eyes on the last axis, the pupils on the first: each line would
    # stand at one pupil.
    result = talvore.from_zernike(vectors(2), 6.0, np.array(PUPILS)[:, np.newaxis], "white")
    assert result.shape == (5, 2)
    with pytest.raises(ValueError, match=r"its shape is \(5, 2\)\); put them last"):
        talvore.plot.versus_pupil(result, "beta", ax=axes())
    # Moved last, the same result draws.
    moved = {key: np.moveaxis(np.asarray(value), 0, -1) for key, value in result.items()}
    assert len(talvore.plot.versus_pupil(moved, "beta", ax=axes()).lines) == 2


@pytest.mark.parametrize("result, keys, labels, error, match", [
    (talvore.evaluate(0.1, 0.3, 5, 1), "beta", None, KeyError, "no pupil_diameter"),
    (None, "no_such_metric", None, KeyError, "no no_such_metric"),
    (None, [], None, ValueError, "at least one key"),
    (None, "beta", ["one", "two"], ValueError, "2 names for the result's 1 eyes"),
])
def test_errors(result, keys, labels, error, match):
    if result is None:
        result = talvore.from_zernike(vectors(1)[0], 6.0, PUPILS, "white")
    with pytest.raises(error, match=match):
        talvore.plot.versus_pupil(result, keys, ax=axes(), labels=labels)
