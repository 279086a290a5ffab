"""Zernike coefficient vectors as aberrometers export them, and the model's
inputs derived from them.

The convention is the one for reporting the aberrations of eyes: normalised
Zernike polynomials Z(n,m), coefficients in micrometres, in the single index
j = (n (n + 2) + m) / 2 from j = 0 (piston), so that z12 is c(4,0) and the
RMS of a wave front is the root of the sum of its squared coefficients.
A vector holds whole orders from 0 to the 4th or more, up to the 20th: 15,
21, 28, 36, 45, ... 231 terms. One that ends before c(4,0), or stops inside
an order, raises ValueError: its c(4,0) or HOA would be short of the terms
it leaves out.

Coefficient arrays hold a vector on their last axis; the other axes, and the
pupil diameters, broadcast together.

    >>> import talvore
    >>> c = [0] * 12 + [0.2, 0, 0]           # c(4,0) = 0.2 um over 6 mm
    >>> s = talvore.zernike.summary(c, 6.0, 4.5)
    >>> round(float(s.c40), 6)               # (4.5 / 6) ** 4 * 0.2
    0.063281
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _talvore

if TYPE_CHECKING:
    from . import Result

Array = npt.NDArray[Any]

__all__ = ["MAX_ORDER", "MAX_TERMS", "from_zernike", "index", "nm", "rescale", "summary"]

MAX_ORDER = 20
MAX_TERMS = _talvore.zernike_max_terms


def _integers(name: str, value: npt.ArrayLike) -> Array:
    array = np.asarray(value)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name} must be integers, not {array.dtype}")
    return array


def _scalar_or_array(array: Array, shape: tuple[int, ...]) -> Union[int, Array]:
    array = array.reshape(shape)
    return int(array) if shape == () else array


def index(n: npt.ArrayLike, m: npt.ArrayLike) -> Union[int, Array]:
    """The single index of the term c(n, m): an int, or an int64 array for
    arrays of n and m (which broadcast together). A pair that names no term
    (|m| > n, n - |m| odd, n outside 0 to 20) raises ValueError."""
    n, m = np.broadcast_arrays(_integers("n", n), _integers("m", m))
    shape = n.shape
    j = _talvore.zernike_index(np.ascontiguousarray(n, np.int64).reshape(-1),
                               np.ascontiguousarray(m, np.int64).reshape(-1))
    bad = np.flatnonzero(j < 0)
    if bad.size:
        i = bad[0]
        raise ValueError(f"c({n.flat[i]},{m.flat[i]}) is no Zernike term: |m| must not exceed "
                         f"n, n - |m| must be even, and n must be 0 to {MAX_ORDER}")
    return _scalar_or_array(j, shape)


def nm(j: npt.ArrayLike) -> tuple[Union[int, Array], Union[int, Array]]:
    """The (n, m) of the single index j: two ints, or two int64 arrays of
    j's shape. An index outside 0 to 230 raises ValueError."""
    js = _integers("j", j)
    n, m = _talvore.zernike_nm(np.ascontiguousarray(js, np.int64).reshape(-1))
    bad = np.flatnonzero(n < 0)
    if bad.size:
        raise ValueError(f"the single index {js.flat[bad[0]]} is outside 0 to {MAX_TERMS - 1}")
    return _scalar_or_array(n, js.shape), _scalar_or_array(m, js.shape)


def _coefficients(value: npt.ArrayLike) -> Array:
    """`value` as a float64 array whose last axis is a coefficient vector."""
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"coefficients must be numbers, not {array.dtype}")
    if array.ndim == 0:
        raise ValueError("coefficients must have the vector on their last axis, not be one number")
    if array.shape[-1] > MAX_TERMS:
        raise ValueError(f"coefficients holds {array.shape[-1]} terms, more than the "
                         f"{MAX_TERMS} of the orders 0 to {MAX_ORDER}")
    problem = _talvore.zernike_length_message(array.shape[-1])
    if problem:
        raise ValueError(f"coefficients: {problem}")
    return array.astype(np.float64, copy=False)


def _pupil(name: str, value: npt.ArrayLike) -> Array:
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be numbers, not {array.dtype}")
    return array.astype(np.float64, copy=False)


def _broadcast(coefficients: Array, named: list[tuple[str, Array]]
               ) -> tuple[Array, list[Array], tuple[int, ...]]:
    """The coefficient rows and the arrays of `named` (name, array) broadcast
    together over the eyes: (rows as eyes x terms, flat arrays, shape)."""
    try:
        shape = np.broadcast_shapes(coefficients.shape[:-1], *(a.shape for _, a in named))
    except ValueError:
        shapes = ", ".join([f"coefficients {coefficients.shape}"] +
                           [f"{name} {a.shape}" for name, a in named])
        raise ValueError(f"the shapes of the inputs do not broadcast together: {shapes}") from None
    terms = coefficients.shape[-1]
    rows = np.ascontiguousarray(np.broadcast_to(coefficients, shape + (terms,)))
    rows = rows.reshape(math.prod(shape), terms)
    flat = [np.ascontiguousarray(np.broadcast_to(a, shape)).reshape(-1) for _, a in named]
    return rows, flat, shape


def _refusal(refused: int, reason: str, measured: Array, pupil: Array,
             shape: tuple[int, ...]) -> ValueError:
    where = f" (at {np.unravel_index(refused, shape)})" if shape else ""
    return ValueError(f"{reason}: measured_pupil {measured[refused]:g} mm, "
                      f"pupil {pupil[refused]:g} mm{where}")


def rescale(coefficients: npt.ArrayLike, measured_pupil: npt.ArrayLike,
            pupil: npt.ArrayLike) -> Array:
    """The coefficients of the same wave fronts over the concentric pupil of
    diameter `pupil`, from those measured over `measured_pupil` (both in
    millimetres): W'(rho, theta) = W(epsilon rho, theta) with epsilon =
    pupil / measured_pupil, for every order the vectors hold. A float64
    array of the broadcast shape with the vector on its last axis. A pupil
    larger than the measured one (an extrapolation) or a diameter that is
    not a positive number raises ValueError, as does a vector that is not
    whole orders from 0 to the 4th or more; equal pupils give the
    coefficients unchanged."""
    vectors = _coefficients(coefficients)
    rows, (measured, analysis), shape = _broadcast(
        vectors, [("measured_pupil", _pupil("measured_pupil", measured_pupil)),
                  ("pupil", _pupil("pupil", pupil))])
    out, refused, reason = _talvore.zernike_rescale(rows, measured, analysis)
    if refused >= 0:
        raise _refusal(refused, reason, measured, analysis, shape)
    return out.reshape(shape + (vectors.shape[-1],))


def summary(coefficients: npt.ArrayLike, measured_pupil: Optional[npt.ArrayLike] = None,
            pupil: Optional[npt.ArrayLike] = None) -> "Result":
    """What the model reads from each vector: a Result with "c40", the
    coefficient c(4,0), and "hoa", the RMS of the orders 3 and up, as
    float64 arrays of the vectors' shape without the last axis. With
    measured_pupil and pupil, of the
    vectors rescaled to the pupil first (see rescale)."""
    from . import Result

    if (measured_pupil is None) != (pupil is None):
        raise ValueError("summary takes measured_pupil and pupil together, or neither")
    vectors = _coefficients(coefficients)
    if pupil is not None and measured_pupil is not None:
        vectors = rescale(vectors, measured_pupil, pupil)
    shape = vectors.shape[:-1]
    rows = np.ascontiguousarray(vectors).reshape(math.prod(shape), vectors.shape[-1])
    c40, hoa = _talvore.zernike_summary(rows)
    return Result({"c40": c40.reshape(shape), "hoa": hoa.reshape(shape)})


def from_zernike(coefficients: npt.ArrayLike, measured_pupil: npt.ArrayLike,
                 pupil: npt.ArrayLike, light: Any, sd_c40: Optional[npt.ArrayLike] = None,
                 sd_hoa: Optional[npt.ArrayLike] = None, order: str = "ansi") -> "Result":
    """The model evaluated on eyes given by their Zernike vectors, as
    talvore-batch evaluates a Zernike table: each vector rescaled from
    measured_pupil to pupil (millimetres) in double precision, c(4,0) and
    the HOA RMS taken from it and rounded to single, then the model as
    talvore.evaluate computes it at that pupil.

    Returns a Result with "c40", "hoa" and "pupil_diameter" (the model's
    inputs, float32), then the keys of evaluate; with sd_c40 and sd_hoa (the
    standard deviations of the derived c(4,0) and HOA at the analysis pupil,
    micrometres), also "sd_" and each key of propagate; last "error", ""
    for each eye computed. The vectors' axes other than the last, the
    pupils, light and the standard deviations broadcast together. A pandas DataFrame of vectors (a row per eye) or
    Series among the inputs give the result their index when its eyes are
    their rows, so that r.to_frame() joins the frame.

    order: the order of each vector's values, "ansi" (the default: OSA/ANSI,
    from z0 the piston, z12 c(4,0)) or "noll" (Noll's, from z1 the piston,
    his z11 c(4,0) the 11th value); the coefficients are the same numbers in
    both (see talvore-model(7)).

    One eye that cannot be evaluated costs only itself, as a row does in
    talvore-batch: a pupil larger than its measured one, a pupil that is not
    a positive number, or one outside 4 to 6 mm gives NaN in each of its
    results and its reason in "error" ("the analysis pupil is larger than
    the measured pupil: measured_pupil 5 mm, pupil 6 mm"). Malformed
    arguments raise: a vector that is not whole orders from the 4th, types,
    shapes that do not broadcast, an unknown light or order.
    """
    from . import KEYS, Result, _errors, _index_of, _light, _numbers

    if (sd_c40 is None) != (sd_hoa is None):
        raise ValueError("from_zernike takes sd_c40 and sd_hoa together, or neither")
    # The index of a DataFrame of vectors (a row per eye) or of the Series
    # among the other inputs names the eyes when they are its rows.
    index = _index_of([_rows_of(coefficients), measured_pupil, pupil, light, sd_c40, sd_hoa])
    vectors = _coefficients(coefficients)
    named = [("measured_pupil", _pupil("measured_pupil", measured_pupil)),
             ("pupil", _pupil("pupil", pupil)), ("light", _light(light))]
    if sd_c40 is not None and sd_hoa is not None:
        named += [("sd_c40", _numbers("sd_c40", sd_c40)), ("sd_hoa", _numbers("sd_hoa", sd_hoa))]
    if order not in ("ansi", "noll"):
        raise ValueError(f"order must be 'ansi' or 'noll', not {order!r}")
    rows, flat, shape = _broadcast(vectors, named)
    measured, analysis, codes = flat[:3]
    c40, hoa, refused, reasons = _talvore.zernike_inputs(rows, measured, analysis, order)
    errors = _errors(c40.size, refused, (
        f"{reason}: measured_pupil {measured[eye]:g} mm, pupil {analysis[eye]:g} mm"
        for eye, reason in zip(refused.tolist(), reasons)))
    pupil32 = analysis.astype(np.float32)
    values: dict[str, Array] = {"c40": c40, "hoa": hoa, "pupil_diameter": pupil32}
    # The eyes refused here have NaN inputs, which evaluate and propagate
    # pass; their own refusals would be among these.
    results, _, _ = _talvore.evaluate(c40, hoa, pupil32, codes)
    values.update((key, results[i]) for i, key in enumerate(KEYS))
    if sd_c40 is not None:
        sds, _, _ = _talvore.propagate(c40, hoa, pupil32, codes, flat[3], flat[4])
        values.update(("sd_" + key, sds[i]) for i, key in enumerate(KEYS))
    # A refused eye's results are NaN, those that do not depend on its
    # c(4,0) and HOA (sd_alpha) too.
    for key, value in values.items():
        if key not in ("c40", "hoa", "pupil_diameter"):
            value[refused] = np.nan
    values["error"] = errors
    if index is not None and shape != (len(index),):
        index = None
    return Result({key: value.reshape(shape) for key, value in values.items()}, index)


def _rows_of(coefficients: Any) -> Any:
    """For a pandas DataFrame of vectors, a Series on its index (whose index
    then names the eyes); anything else as it is."""
    import sys
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(coefficients, pandas.DataFrame):
        return pandas.Series(np.zeros(len(coefficients)), index=coefficients.index)
    return coefficients
