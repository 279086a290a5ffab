"""Figures of the model's modulation transfer against spatial frequency
(needs matplotlib).

Eighteen of the metrics are three curves sampled at 1, 2, 4, 8, 16 and
32 cycles per degree: the maximum modulation transfer, the focus that yields
it, and the modulation transfer at the focus that is best for small
optotypes. mtf draws the first and the third, focus the second, for one eye
or several, on a logarithmic frequency axis, with bars of plus and minus
one standard deviation when given them. As matplotlib's own functions do,
each draws on the axes it is given, or on the current ones, and returns
them.
"""

from __future__ import annotations

import textwrap
from collections.abc import Mapping, Sequence
from typing import Any, Optional, Union

import matplotlib.pyplot as plt
import numpy as np
import numpy.typing as npt
from matplotlib.lines import Line2D
from matplotlib.ticker import FixedLocator, NullLocator, ScalarFormatter

from . import METRICS, Metric

# What the figures take: talvore.evaluate's Result, an evaluate_frame frame,
# or any mapping with the metrics' keys.
Results = Mapping[str, Any]
Array = npt.NDArray[Any]
Curve = tuple[str, list[Metric]]

# More eyes than this make a legend longer than the figure: the lines are
# then drawn without one.
_LEGEND_EYES = 10

# The characters of a legend's line.
_LEGEND_WIDTH = 36

# The line style of each curve of a figure, in report order.
_STYLES = ("-", "--", ":", "-.")


def _curves(kind: str) -> list[Curve]:
    """The curves among the metrics of `kind`: the metrics whose key is a
    stem and their frequency (max_mt_8, at 8 cpd), grouped by stem in report
    order, each as (description, metrics in order of frequency). The
    description is the report name without its frequency."""
    curves: dict[str, list[Metric]] = {}
    for metric in METRICS:
        suffix = f"_{metric.frequency}"
        if metric.kind == kind and metric.frequency and metric.key.endswith(suffix):
            curves.setdefault(metric.key[:-len(suffix)], []).append(metric)
    return [(metrics[0].name.removesuffix(f" at {metrics[0].frequency} cpd"),
             sorted(metrics, key=lambda m: m.frequency or 0)) for metrics in curves.values()]


def _values(result: Results, metrics: list[Metric], sd: bool = False) -> Array:
    """The values of `metrics` as a 2-D array, a row per eye of the
    (flattened) result. With sd, the standard deviations: a frame's
    sd_<key> column when it has one, else the key's (a propagate result)."""
    def column(key: str) -> Array:
        return np.ravel(result[f"sd_{key}"] if sd and f"sd_{key}" in result else result[key])
    return np.stack([column(m.key) for m in metrics], axis=1)


def _chosen(count: int, eye: Any) -> Array:
    """The indices of the chosen eyes among `count`."""
    chosen: Array = np.arange(count) if eye is None else np.atleast_1d(np.asarray(eye))
    if chosen.size == 0:
        raise ValueError("eye chooses no eye" if eye is not None else "the result has no eye")
    if chosen.dtype.kind not in "iu":
        raise TypeError("eye must be an index or a sequence of indices into the result")
    if (chosen.min() < -count or chosen.max() >= count):
        raise IndexError(f"eye {chosen.tolist()} is outside the result's {count} eyes")
    return chosen


def _own_labels(result: Results) -> Optional[list[Any]]:
    """The names that a result gives its eyes: the index of a frame or of a
    Result of pandas inputs, unless it only counts the rows."""
    index = getattr(result, "index", None)
    if index is None or callable(index):
        return None
    if type(index).__name__ == "RangeIndex" and index.start == 0 and index.step == 1:
        return None
    return list(index)


def _labels(result: Results, labels: Union[None, str, Sequence[Any]], chosen: Array,
            count: int) -> list[Optional[str]]:
    """The legend's name of each chosen eye: from `labels` (a name per eye
    of the result, or the name of a column of the result's frame), else from
    the result's index, else its number when there are several, else none."""
    if isinstance(labels, str):
        if labels not in result:
            raise ValueError(f"labels names no column of the result: {labels!r}")
        labels = list(np.ravel(result[labels]))
    elif labels is None:
        labels = _own_labels(result)
    if labels is None:
        return [f"eye {i}" for i in chosen.tolist()] if len(chosen) > 1 else [None]
    labels = list(labels)
    if len(labels) != count:
        raise ValueError(f"labels has {len(labels)} names for the result's {count} eyes")
    return [str(labels[i]) for i in chosen.tolist()]


def _frequency_axis(ax: Any, frequencies: list[int]) -> None:
    ax.set_xscale("log", base=2)
    ax.set_xlim(frequencies[0], frequencies[-1])
    ax.xaxis.set_major_locator(FixedLocator(frequencies))
    ax.xaxis.set_minor_locator(NullLocator())
    ax.xaxis.set_major_formatter(ScalarFormatter())
    ax.set_xlabel("spatial frequency (cpd)")
    ax.grid(True, which="major", alpha=0.3)


def _draw(ax: Any, curves: list[Curve], result: Results, eye: Any,
          labels: Union[None, str, Sequence[Any]], sd: Union[None, bool, Results],
          where: str) -> Array:
    """Draws each curve of `curves` for each chosen eye: a colour per eye, a
    line style per curve, each line labelled "eye: curve", and with `sd`
    (a propagate result of the same eyes, or True for the result's own
    sd_<key> columns) a bar of plus and minus one standard deviation at each
    point, in the line's colour. Returns the values drawn, the bars' ends
    among them."""
    values = [_values(result, metrics) for _, metrics in curves]
    count = values[0].shape[0]
    chosen = _chosen(count, eye)
    names = _labels(result, labels, chosen, count)
    deviations = None
    if sd is not None and sd is not False:
        source = result if sd is True else sd
        deviations = [_values(source, metrics, sd=True) for _, metrics in curves]
        if deviations[0].shape[0] != count:
            raise ValueError(f"sd has {deviations[0].shape[0]} eyes for the result's {count}")
    colours = plt.rcParams["axes.prop_cycle"].by_key().get("color", ["C0"])
    frequencies = [m.frequency or 0 for m in curves[0][1]]
    drawn = []
    for e, (index, name) in enumerate(zip(chosen.tolist(), names)):
        colour = colours[e % len(colours)]
        for c, ((description, metrics), style) in enumerate(zip(curves, _STYLES)):
            label = description if name is None else f"{name}: {description}"
            y = values[c][index]
            ax.plot([m.frequency for m in metrics], y, linestyle=style, marker="o",
                    markersize=3, color=colour, label=label)
            drawn.append(y)
            if deviations is not None:
                # A bar where the value and its deviation are numbers.
                spread = np.abs(deviations[c][index])
                shown = np.isfinite(y) & np.isfinite(spread)
                if shown.any():
                    low, high = (y - spread)[shown], (y + spread)[shown]
                    ax.vlines(np.array(frequencies)[shown], low, high, color=colour,
                              linewidth=1, label=f"{label} ± SD")
                    drawn += [low, high]
    if len(names) <= _LEGEND_EYES:
        # A colour per eye, then a line style per curve; long names wrapped.
        one = len(names) == 1
        handles = [] if one else [Line2D([], [], color=colours[e % len(colours)], label=name)
                                  for e, name in enumerate(names)]
        if one or len(curves) > 1:
            handles += [Line2D([], [], color=colours[0] if one else "0.35", linestyle=style,
                               label=textwrap.fill(description, _LEGEND_WIDTH))
                        for (description, _), style in zip(curves, _STYLES)]
        ax.legend(handles=handles, fontsize="small", loc=where)
    _frequency_axis(ax, frequencies)
    extent: Array = np.concatenate(drawn)
    return extent


def _unit_text(metrics: list[Metric]) -> str:
    unit = metrics[0].unit
    return "" if unit == "none" else f" ({unit})"


def mtf(result: Results, ax: Any = None, eye: Any = None,
        labels: Union[None, str, Sequence[Any]] = None,
        sd: Union[None, bool, Results] = None) -> Any:
    """The maximum modulation transfer (solid) and the modulation transfer
    with optimal focus for small optotypes (dashed) against spatial
    frequency.

    result: what talvore.evaluate or evaluate_frame returned (or any mapping
    with the metrics' keys). eye: None for every eye of the result, or an
    index or a sequence of indices into the flattened result. labels: a name
    per eye of the result, or the name of a column of its frame; by default
    the result's index when it names the eyes (a frame's, or a Result's of
    pandas inputs). sd: what talvore.propagate returned for the same eyes,
    or True for the sd_ columns of an evaluate_frame frame, for bars of plus
    and minus one standard deviation. Returns the axes.
    """
    ax = plt.gca() if ax is None else ax
    curves = _curves("modulation")
    # The curves fall from the top left: the legend goes below them.
    values = _draw(ax, curves, result, eye, labels, sd, "lower left")
    ax.set_ylabel(f"modulation transfer{_unit_text(curves[0][1])}")
    # From 0 to 1 unless a value or a bar lies beyond.
    values = values[np.isfinite(values)]
    ax.set_ylim(min(0.0, values.min(initial=0.0)), max(1.0, values.max(initial=1.0)) * 1.02)
    return ax


def focus(result: Results, ax: Any = None, eye: Any = None,
          labels: Union[None, str, Sequence[Any]] = None,
          sd: Union[None, bool, Results] = None) -> Any:
    """The focus yielding the maximum modulation transfer against spatial
    frequency. Arguments as for mtf. Returns the axes."""
    ax = plt.gca() if ax is None else ax
    curves = _curves("focus")
    _draw(ax, curves, result, eye, labels, sd, "best")
    ax.set_ylabel(f"{curves[0][0]}{_unit_text(curves[0][1])}")
    ax.axhline(0.0, color="0.6", linewidth=0.8, zorder=0)
    return ax


def _key_names() -> dict[str, tuple[str, str]]:
    """The report name and unit of each metric key."""
    return {m.key: (m.name, m.unit) for m in METRICS}


def versus_pupil(result: Results, keys: Union[str, Sequence[str]], ax: Any = None,
                 labels: Optional[Sequence[Any]] = None) -> Any:
    """Metrics against pupil diameter, as talvore.from_zernike gives them
    for eyes evaluated at several pupils.

    result: a mapping with "pupil_diameter" and each of `keys` (a key or a
    sequence of keys), arrays of one shape whose last axis runs over the
    pupils: one line per key and eye (each index of the other axes), a
    colour per eye and a line style per key. labels: a name per eye for the
    legend. Draws on `ax` or the current axes, and returns them.
    """
    ax = plt.gca() if ax is None else ax
    keys = [keys] if isinstance(keys, str) else list(keys)
    if not keys:
        raise ValueError("versus_pupil needs at least one key")
    if "pupil_diameter" not in result:
        raise KeyError("the result has no pupil_diameter: evaluate it with talvore.from_zernike")
    missing = [key for key in keys if key not in result]
    if missing:
        raise KeyError(f"the result has no {', '.join(missing)}")
    pupil = np.asarray(result["pupil_diameter"])
    shape = np.broadcast_shapes(pupil.shape, *(np.shape(result[key]) for key in keys))
    width = shape[-1] if shape else 1

    def lines(value: Any) -> Array:
        return np.broadcast_to(np.asarray(value), shape).reshape(-1, width)

    pupils = lines(pupil)
    # Pupils that change across the lines but not along any of them run on
    # another axis than the last: each line would stand at one pupil.
    if width > 1 and (pupils == pupils[:, :1]).all() and not (pupils == pupils.flat[0]).all():
        raise ValueError("versus_pupil draws along the last axis, but the result's pupils run "
                         f"along another (its shape is {shape}); put them last, as "
                         "from_zernike(coefficients[:, np.newaxis, :], ..., pupils) does")
    eyes = pupils.shape[0]
    names: list[Optional[str]]
    if labels is None:
        names = [f"eye {e}" for e in range(eyes)] if eyes > 1 else [None]
    else:
        names = [str(name) for name in labels]
        if len(names) != eyes:
            raise ValueError(f"labels has {len(names)} names for the result's {eyes} eyes")
    known = _key_names()
    colours = plt.rcParams["axes.prop_cycle"].by_key().get("color", ["C0"])
    for k, key in enumerate(keys):
        values = lines(result[key])
        description = known.get(key, (key, ""))[0]
        for e, name in enumerate(names):
            order = np.argsort(pupils[e], kind="stable")
            label = description if name is None else f"{name}: {description}"
            ax.plot(pupils[e][order], values[e][order], marker="o", markersize=3,
                    linestyle=_STYLES[k % len(_STYLES)],
                    color=colours[(e if eyes > 1 else k) % len(colours)],
                    label=textwrap.fill(label, _LEGEND_WIDTH))
    if eyes <= _LEGEND_EYES:
        # As for mtf: a colour per eye, then a line style per key.
        handles = [] if eyes == 1 else [
            Line2D([], [], color=colours[e % len(colours)], label=name)
            for e, name in enumerate(names)]
        if eyes == 1 or len(keys) > 1:
            handles += [Line2D([], [], color=colours[k % len(colours)] if eyes == 1 else "0.35",
                               linestyle=_STYLES[k % len(_STYLES)],
                               label=textwrap.fill(known.get(key, (key, ""))[0], _LEGEND_WIDTH))
                        for k, key in enumerate(keys)]
        ax.legend(handles=handles, fontsize="small", loc="best")
    units = {known.get(key, ("", ""))[1] for key in keys}
    unit = units.pop() if len(units) == 1 else ""
    title = known.get(keys[0], (keys[0], ""))[0] if len(keys) == 1 else "value"
    ax.set_ylabel(title + ("" if unit in ("", "none") else f" ({unit})"))
    ax.set_xlabel("pupil diameter (mm)")
    ax.grid(True, alpha=0.3)
    return ax
