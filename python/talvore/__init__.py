"""The optical-quality metrics of eyes from three numbers of their wave-front
measurement, and the propagation of the measurement's standard deviations,
on numpy arrays.

The computations are the programs' own (the C++ library, through a pybind11
module), so every value is bit for bit what talvore and talvore-batch give
for the same single-precision inputs.

    >>> import talvore
    >>> r = talvore.evaluate(0.1, 0.3, 5.0, "white")
    >>> float(r.max_mt_8)
    0.44626620411872864

evaluate and propagate take scalars or arrays that broadcast together and
return a Result: a mapping from the keys in KEYS to float32 arrays of the
broadcast shape, with attribute access (r.alpha), to_dict() and, with pandas
installed, to_frame().
"""

from collections import namedtuple
from collections.abc import Mapping

import numpy as np

from . import _talvore

__all__ = ["FLAGS", "KEYS", "METRICS", "Flag", "Metric", "Result",
           "assess", "coefficients", "evaluate", "propagate"]

# The result keys: the model terms hoa_beta, alpha and beta, then the 26
# metrics in report order, as the batch tool names its columns.
KEYS = tuple(_talvore.result_names())

Metric = namedtuple("Metric", "key name unit frequency kind")
Metric.__doc__ = """One metric of the model: its key ("max_mt_8"), its name as the
report prints it, its unit ("none" for a ratio, "D" for dioptres, "min of
arc"), its spatial frequency in cycles per degree (None for a metric without
one) and its kind ("modulation": within 0 to 1 when plausible; "focus";
"width": positive when plausible)."""

# The 26 metrics in report order, from the library's metric table.
METRICS = tuple(Metric(key, name, unit, frequency or None, kind)
                for key, name, unit, frequency, kind in _talvore.metrics())

Flag = namedtuple("Flag", "name description")
Flag.__doc__ = "One reason of talvore.assess to doubt a result, and what it means."

# The plausibility flags of talvore.assess, in the library's order.
FLAGS = tuple(Flag(*flag) for flag in _talvore.flags())

_LIGHT_TEXT = "'white', 'monochromatic', 1 or 2"


class Result(Mapping):
    """Float32 arrays of one shape by key, in the order of KEYS."""

    __slots__ = ("_values",)

    def __init__(self, values):
        object.__setattr__(self, "_values", dict(values))

    def __getitem__(self, key):
        return self._values[key]

    def __iter__(self):
        return iter(self._values)

    def __len__(self):
        return len(self._values)

    def __getattr__(self, name):
        try:
            return self._values[name]
        except KeyError:
            raise AttributeError(f"no result named {name!r}") from None

    def __setattr__(self, name, value):
        raise AttributeError("a Result cannot be changed")

    def __reduce__(self):
        # For pickle and copy, which would otherwise set the slot.
        return Result, (self._values,)

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._values))

    def __repr__(self):
        return f"<talvore.Result of shape {self.shape}: {', '.join(self._values)}>"

    @property
    def shape(self):
        """The broadcast shape of the inputs."""
        return next(iter(self._values.values())).shape

    def to_dict(self):
        """A dict of the arrays, in the order of KEYS."""
        return dict(self._values)

    def to_frame(self):
        """A pandas DataFrame with a column per key and a row per eye (the
        arrays flattened in C order). Needs pandas."""
        try:
            import pandas
        except ImportError:
            raise ImportError("Result.to_frame needs pandas (Debian's python3-pandas)") from None
        return pandas.DataFrame({key: np.ravel(value) for key, value in self._values.items()})


def _numbers(name, value):
    """`value` as a float32 array: each number rounded once to the nearest
    single, as the programs store what they read."""
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be numbers, not {_kind(array)}")
    return array.astype(np.float32, copy=False)


_KINDS = {"U": "text", "S": "bytes", "b": "booleans", "c": "complex numbers", "O": "objects",
          "M": "dates", "m": "time spans", "V": "records"}


def _kind(array):
    """What an array holds, for a message: "text: 'a'", "objects"."""
    what = _KINDS.get(array.dtype.kind, str(array.dtype))
    return f"{what}: {array.item()!r}" if array.ndim == 0 else what


def _light_code(item):
    """1 for white light, 2 for monochromatic, None for anything else."""
    if isinstance(item, (bool, np.bool_)):
        return None
    if isinstance(item, (str, np.str_)):
        return _talvore.parse_light(str(item))
    if isinstance(item, bytes):
        return _talvore.parse_light(item.decode("latin-1"))
    if isinstance(item, (int, float, np.integer, np.floating)) and item in (1, 2):
        return int(item)
    return None


def _light(value):
    """`value` as an array of light codes (uint8, 1 or 2)."""
    array = np.asarray(value)
    kind = array.dtype.kind
    if kind in "iu" and (array.size == 0 or (array.min() >= 1 and array.max() <= 2)):
        return array.astype(np.uint8)
    if kind in "iuf":
        bad = (array != 1) & (array != 2)
        if bad.any():
            raise ValueError(f"light must be {_LIGHT_TEXT}, not {array[bad].flat[0]!r}")
        return array.astype(np.uint8)
    if kind in "US":
        # Each distinct text is looked up once.
        distinct, where = np.unique(array.ravel(), return_inverse=True)
        codes = np.array([_checked_light_code(item) for item in distinct], np.uint8)
        return codes[where].reshape(array.shape)
    if kind == "O":
        known = {}
        codes = np.empty(array.size, np.uint8)
        for i, item in enumerate(array.ravel().tolist()):
            key = (type(item), item) if isinstance(item, (str, int, float)) else None
            code = known.get(key) if key else None
            if code is None:
                code = _checked_light_code(item)
                if key:
                    known[key] = code
            codes[i] = code
        return codes.reshape(array.shape)
    raise TypeError(f"light must be {_LIGHT_TEXT}, not {_kind(array)}")


def _checked_light_code(item):
    code = _light_code(item)
    if code is None:
        raise ValueError(f"light must be {_LIGHT_TEXT}, not {item!r}")
    return code


def _broadcast(named):
    """The arrays of `named` (name, array) broadcast together, flattened and
    contiguous, with the shape."""
    try:
        arrays = np.broadcast_arrays(*(array for _, array in named))
    except ValueError:
        shapes = ", ".join(f"{name} {np.shape(array)}" for name, array in named)
        raise ValueError(f"the shapes of the inputs do not broadcast together: {shapes}") from None
    shape = arrays[0].shape
    return [np.ascontiguousarray(a).reshape(-1) for a in arrays], shape


def _eyes(c40, hoa, pupil_diameter, light, **more_numbers):
    """The inputs of an eye, and any further numbers by name, checked and
    converted in order, then broadcast together (as _broadcast)."""
    return _broadcast([
        ("c40", _numbers("c40", c40)),
        ("hoa", _numbers("hoa", hoa)),
        ("pupil_diameter", _numbers("pupil_diameter", pupil_diameter)),
        ("light", _light(light)),
    ] + [(name, _numbers(name, value)) for name, value in more_numbers.items()])


def _result(rows, shape):
    return Result({key: rows[i].reshape(shape) for i, key in enumerate(KEYS)})


def evaluate(c40, hoa, pupil_diameter, light):
    """The model terms and the 26 metrics of each eye.

    c40: the Zernike coefficient c(4,0), micrometres, signed; hoa: the RMS of
    all higher-order aberrations, micrometres; pupil_diameter: millimetres;
    light: "white", "monochromatic", 1 or 2. Scalars or arrays that
    broadcast together; numbers are rounded to single precision first.

    Every eye is computed, as the library computes it: the programs' checks
    (c40 not above hoa, a pupil of 4 to 6 mm) are not applied, and values
    outside the model's range give what its formulas give (NaN where
    |c40| > hoa). NaN inputs give NaN results.
    """
    (c40, hoa, pupil_diameter, light), shape = _eyes(c40, hoa, pupil_diameter, light)
    return _result(_talvore.evaluate(c40, hoa, pupil_diameter, light), shape)


def propagate(c40, hoa, pupil_diameter, light, sd_c40, sd_hoa):
    """The standard deviations of the model terms and of the 26 metrics,
    from those of c40 and hoa (sd_c40, sd_hoa, micrometres), to first order,
    as talvores and talvore-batch propagate them. The keys are those of
    evaluate. Where |c40| = |hoa| the deviations through hoa_beta are
    infinite or NaN, as in the programs.
    """
    (c40, hoa, pupil_diameter, light, sd_c40, sd_hoa), shape = _eyes(
        c40, hoa, pupil_diameter, light, sd_c40=sd_c40, sd_hoa=sd_hoa)
    return _result(_talvore.propagate(c40, hoa, pupil_diameter, light, sd_c40, sd_hoa), shape)


def coefficients(light):
    """The coefficient table of one light condition: a structured array with
    a row per metric in report order, fields key, name and unit (as in
    METRICS), a0 (the constant), a1 (multiplies alpha), a2 (multiplies beta)
    and a3 (multiplies the pupil diameter), as float32."""
    code = _light(light)
    if code.ndim:
        raise ValueError(f"coefficients takes one light condition, not an array of {code.size}")
    table = _talvore.coefficients(int(code))
    texts = [(field, f"U{max(len(getattr(m, field)) for m in METRICS)}")
             for field in ("key", "name", "unit")]
    rows = np.empty(len(METRICS), dtype=texts + [(f"a{i}", np.float32) for i in range(4)])
    for field, _ in texts:
        rows[field] = [getattr(m, field) for m in METRICS]
    for i in range(4):
        rows[f"a{i}"] = table[:, i]
    return rows


def assess(c40, hoa, pupil_diameter, light, texts=False):
    """Whether the model's results for each eye can be trusted: a mapping
    from each flag's name (see FLAGS) to a bool array of the broadcast shape
    that is True where the flag holds, with "plausible" (no flag holds) as
    the last key. With texts=True, also "text": the flags that hold, with the
    values or metrics concerned, as a str array ("" where plausible).
    Arguments as for evaluate; no value is changed by the assessment.
    """
    (c40, hoa, pupil_diameter, light), shape = _eyes(c40, hoa, pupil_diameter, light)
    bits, lines = _talvore.assess(c40, hoa, pupil_diameter, light, bool(texts))
    flags = {flag.name: ((bits >> i) & 1).astype(bool).reshape(shape)
             for i, flag in enumerate(FLAGS)}
    flags["plausible"] = (bits == 0).reshape(shape)
    if texts:
        flags["text"] = np.array(lines, dtype=str).reshape(shape)
    return Result(flags)


# Eyes given by their Zernike vectors (talvore.zernike), after everything
# that module uses from here.
from . import zernike  # noqa: E402
from .zernike import from_zernike  # noqa: E402

__all__ += ["from_zernike", "zernike"]
