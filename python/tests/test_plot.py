"""talvore.plot: what the figures draw, their axes, and the PNG they make
with the Agg backend."""

import subprocess
import sys

import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

import talvore  # noqa: E402
import talvore.plot  # noqa: E402
from png import png_size  # noqa: E402

FREQUENCIES = [1, 2, 4, 8, 16, 32]
MAXIMUM = [f"max_mt_{f}" for f in FREQUENCIES]
AT_OPTIMAL_FOCUS = [f"mt_opt_focus_{f}" for f in FREQUENCIES]
FOCUS = [f"focus_max_mt_{f}" for f in FREQUENCIES]


@pytest.fixture
def three_eyes():
    return talvore.evaluate([0.05, 0.1, 0.2], [0.12, 0.3, 0.45], 5, "white")


def axes():
    return Figure().add_subplot()


def legend(ax):
    """The legend's texts, each on one line."""
    return [t.get_text().replace("\n", " ") for t in ax.get_legend().get_texts()]


def test_mtf_of_one_eye_draws_both_curves_at_the_six_frequencies():
    result = talvore.evaluate(0.1, 0.3, 5, "white")
    ax = talvore.plot.mtf(result, ax=axes())
    lines = ax.get_lines()
    assert len(lines) == 2
    assert [line.get_label() for line in lines] == [
        "maximum modulation transfer",
        "modulation transfer with optimal focus for small optotypes"]
    for line, keys in zip(lines, (MAXIMUM, AT_OPTIMAL_FOCUS)):
        assert list(line.get_xdata()) == FREQUENCIES
        assert np.array_equal(line.get_ydata(), [result[k] for k in keys])
    assert [line.get_linestyle() for line in lines] == ["-", "--"]
    assert ax.get_xlabel() == "spatial frequency (cpd)"
    assert ax.get_ylabel() == "modulation transfer"
    assert ax.get_xscale() == "log"
    assert ax.get_xlim() == (1, 32)
    assert list(ax.get_xticks()) == FREQUENCIES
    assert legend(ax) == [line.get_label() for line in lines]


def test_mtf_of_several_eyes_draws_a_colour_per_eye(three_eyes):
    ax = talvore.plot.mtf(three_eyes, ax=axes(), labels=["low", "moderate", "high"])
    lines = ax.get_lines()
    assert len(lines) == 6
    assert [line.get_label() for line in lines[:2]] == [
        "low: maximum modulation transfer",
        "low: modulation transfer with optimal focus for small optotypes"]
    colours = [line.get_color() for line in lines]
    assert colours[0] == colours[1] and colours[2] == colours[3] and colours[4] == colours[5]
    assert len({colours[0], colours[2], colours[4]}) == 3
    assert np.array_equal(lines[4].get_ydata(), [three_eyes[k][2] for k in MAXIMUM])
    # A colour per eye, then a line style per curve.
    assert legend(ax) == ["low", "moderate", "high", "maximum modulation transfer",
                          "modulation transfer with optimal focus for small optotypes"]


@pytest.mark.parametrize("eye, drawn", [(1, [1]), ([0, 2], [0, 2]), (np.int64(-1), [2]),
                                        ([2, 2], [2, 2])])
def test_mtf_draws_the_chosen_eyes(three_eyes, eye, drawn):
    ax = talvore.plot.mtf(three_eyes, ax=axes(), eye=eye)
    lines = ax.get_lines()
    assert len(lines) == 2 * len(drawn)
    for n, e in enumerate(drawn):
        assert np.array_equal(lines[2 * n].get_ydata(), [three_eyes[k][e] for k in MAXIMUM])


def test_focus_draws_the_focus_of_the_maximum_in_dioptres(three_eyes):
    ax = talvore.plot.focus(three_eyes, ax=axes())
    lines = ax.get_lines()[:3]  # then the zero line
    assert len(ax.get_lines()) == 4
    assert [line.get_label() for line in lines] == [
        f"eye {e}: focus yielding maximum modulation transfer" for e in range(3)]
    assert np.array_equal(lines[1].get_ydata(), [three_eyes[k][1] for k in FOCUS])
    assert legend(ax) == ["eye 0", "eye 1", "eye 2"]
    assert ax.get_ylabel() == "focus yielding maximum modulation transfer (D)"
    assert ax.get_xlabel() == "spatial frequency (cpd)"


def test_a_two_dimensional_result_is_taken_eye_by_eye_in_c_order():
    result = talvore.evaluate([[0.0, 0.1], [0.15, 0.2]], 0.3, 5, 1)
    ax = talvore.plot.mtf(result, ax=axes(), eye=2)
    assert np.array_equal(ax.get_lines()[0].get_ydata(), [result[k][1, 0] for k in MAXIMUM])


def test_the_modulation_axis_covers_0_to_1_and_any_value_beyond():
    ax = talvore.plot.mtf(talvore.evaluate(0.1, 0.3, 5, 1), ax=axes())
    low, high = ax.get_ylim()
    assert low == 0 and 1 <= high < 1.05
    # A strongly negative c40 gives values below 0 at 32 cpd and above 1.
    wide = talvore.evaluate(-0.3, 0.3, 4, 1)
    assert min(wide[k] for k in MAXIMUM) < 0 or max(wide[k] for k in MAXIMUM) > 1
    ax = talvore.plot.mtf(wide, ax=axes())
    values = np.concatenate([line.get_ydata() for line in ax.get_lines()])
    low, high = ax.get_ylim()
    assert low <= values.min() and high >= values.max()


def test_many_eyes_are_drawn_without_a_legend():
    result = talvore.evaluate(np.linspace(-0.1, 0.1, 11), 0.3, 5, 1)
    ax = talvore.plot.mtf(result, ax=axes())
    assert len(ax.get_lines()) == 22 and ax.get_legend() is None


def test_without_axes_it_draws_on_the_current_ones():
    plt.close("all")
    ax = talvore.plot.mtf(talvore.evaluate(0.1, 0.3, 5, 1))
    assert ax is plt.gca() and len(ax.get_lines()) == 2
    plt.close("all")


def bars(ax):
    """Each bar collection's segments as (x, low, high) rows."""
    return [np.array([(s[0, 0], s[0, 1], s[1, 1]) for s in c.get_segments()])
            for c in ax.collections]


@pytest.mark.parametrize("draw, keys", [(talvore.plot.mtf, (MAXIMUM, AT_OPTIMAL_FOCUS)),
                                        (talvore.plot.focus, (FOCUS,))])
def test_standard_deviations_are_bars_of_plus_and_minus_one_at_each_point(three_eyes, draw, keys):
    sd = talvore.propagate([0.05, 0.1, 0.2], [0.12, 0.3, 0.45], 5, "white", 0.05, 0.1)
    ax = draw(three_eyes, ax=axes(), sd=sd)
    drawn = bars(ax)
    assert len(drawn) == 3 * len(keys)  # a collection per eye and curve, in that order
    for e in range(3):
        for c, curve in enumerate(keys):
            value = np.array([three_eyes[k][e] for k in curve])
            spread = np.array([sd[k][e] for k in curve])
            expected = np.stack([FREQUENCIES, value - spread, value + spread], axis=1)
            assert np.array_equal(drawn[e * len(keys) + c], expected), (e, c)
            assert tuple(ax.collections[e * len(keys) + c].get_colors()[0]) == \
                matplotlib.colors.to_rgba(ax.get_lines()[e * len(keys)].get_color())
    # The lines are what they are without the bars.
    plain = draw(three_eyes, ax=axes())
    assert [np.asarray(line.get_ydata()).tolist() for line in plain.get_lines()] == \
        [np.asarray(line.get_ydata()).tolist() for line in ax.get_lines()]


def test_a_frames_own_standard_deviations_and_its_index_name_the_eyes():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"id": ["P1", "P2"], "c40": [0.05, 0.1], "hoa": [0.12, 0.3],
                              "pupil_diameter": 5.0, "light": "white", "sd_c40": 0.05,
                              "sd_hoa": 0.1}, index=["right", "left"])
    result = talvore.evaluate_frame(frame)
    ax = talvore.plot.mtf(result, ax=axes(), sd=True)
    sd = talvore.propagate(frame.c40, frame.hoa, 5, 1, 0.05, 0.1)
    assert [b.tolist() for b in bars(ax)] == [b.tolist() for b in bars(
        talvore.plot.mtf(result, ax=axes(), sd=sd))]
    assert legend(ax)[:2] == ["right", "left"]
    assert legend(talvore.plot.mtf(result, ax=axes(), labels="id"))[:2] == ["P1", "P2"]
    # A Result of Series is named by their index; a frame that only counts
    # its rows, by number.
    series = talvore.evaluate(frame.c40, frame.hoa, 5, 1)
    assert legend(talvore.plot.focus(series, ax=axes())) == ["right", "left"]
    counted = talvore.evaluate_frame(frame.reset_index(drop=True))
    assert legend(talvore.plot.focus(counted, ax=axes())) == ["eye 0", "eye 1"]


def test_the_modulation_axis_takes_in_the_bars_and_a_missing_one_is_left_out():
    result = talvore.evaluate([0.1, 0.1], 0.3, 5, 1)
    sd = talvore.propagate([0.1, 0.1], 0.3, 5, 1, [0.5, np.nan], 0.5)
    ax = talvore.plot.mtf(result, ax=axes(), sd=sd)
    low, high = ax.get_ylim()
    assert low <= float(result.max_mt_1[0] - sd.max_mt_1[0])
    assert high >= float(result.max_mt_1[0] + sd.max_mt_1[0])
    assert len(ax.collections) == 2 and len(ax.get_lines()) == 4


@pytest.mark.parametrize("call, error, message", [
    (lambda r: talvore.plot.mtf(r, ax=axes(), eye=3), IndexError, "outside the result's 3 eyes"),
    (lambda r: talvore.plot.mtf(r, ax=axes(), eye=-4), IndexError, "outside"),
    (lambda r: talvore.plot.mtf(r, ax=axes(), eye=1.0), TypeError, "eye must be an index"),
    (lambda r: talvore.plot.mtf(r, ax=axes(), eye=[]), ValueError, "eye chooses no eye"),
    (lambda r: talvore.plot.mtf(talvore.evaluate([], 0.3, 5, 1), ax=axes()), ValueError,
     "the result has no eye"),
    (lambda r: talvore.plot.focus(r, ax=axes(), labels=["a"]), ValueError,
     "labels has 1 names for the result's 3 eyes"),
    (lambda r: talvore.plot.mtf({"max_mt_1": 1}, ax=axes()), KeyError, "max_mt_2"),
    (lambda r: talvore.plot.mtf(r, ax=axes(), labels="id"), ValueError,
     "labels names no column of the result: 'id'"),
    (lambda r: talvore.plot.mtf(r, ax=axes(), sd=talvore.propagate(0.1, 0.3, 5, 1, 0.1, 0.1)),
     ValueError, "sd has 1 eyes for the result's 3"),
])
def test_errors(three_eyes, call, error, message):
    with pytest.raises(error) as raised:
        call(three_eyes)
    assert message in str(raised.value)


def test_the_figure_goes_to_a_png_of_the_size_asked_for(tmp_path, three_eyes):
    fig = Figure(figsize=(4, 3), dpi=100)
    talvore.plot.mtf(three_eyes, ax=fig.add_subplot())
    path = tmp_path / "mtf.png"
    fig.savefig(path)
    assert png_size(path) == (400, 300)


def test_importing_talvore_does_not_import_matplotlib():
    code = "import sys, talvore; print('matplotlib' in sys.modules)"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=True)
    assert done.stdout == "False\n"
