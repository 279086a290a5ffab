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
installed, to_frame(), which keeps the index of pandas inputs.
evaluate_frame takes a pandas DataFrame with talvore-batch's columns and
returns it with the results, the row checks' errors and the warnings.
"""

from __future__ import annotations

import sys
from collections.abc import Iterable, Iterator, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _talvore

if TYPE_CHECKING:
    import pandas

__all__ = ["FLAGS", "KEYS", "METRICS", "SD_KEYS", "Flag", "Metric", "Result", "__version__",
           "assess", "coefficients", "evaluate", "evaluate_frame", "propagate"]

# The project's version, as the programs and talvore-batch --version give it.
__version__: str = _talvore.__version__

# The result keys: the model terms hoa_beta, alpha and beta, then the 26
# metrics in report order, as the batch tool names its columns; and the
# names of the columns of their standard deviations (sd_hoa_beta, ...).
KEYS: tuple[str, ...] = tuple(_talvore.result_names())
SD_KEYS: tuple[str, ...] = tuple(_talvore.result_names(sd=True))

# What the inputs may be: numbers, or arrays or sequences of them; for the
# light, also its words.
ArrayLike = npt.ArrayLike
Light = Union[str, int, float, bytes, npt.ArrayLike]


@dataclass(frozen=True, slots=True)
class Metric:
    """One metric of the model: its key as the results and the batch tool's
    columns name it ("max_mt_8"); its name as the report prints it; its unit
    ("none" for a ratio, "D" for dioptres, "min of arc"); its spatial
    frequency in cycles per degree (None for a metric without one); and its
    kind ("modulation": within 0 to 1 when plausible; "focus"; "width":
    positive when plausible)."""

    key: str
    name: str
    unit: str
    frequency: Optional[int]
    kind: str


# The 26 metrics in report order, from the library's metric table.
METRICS: tuple[Metric, ...] = tuple(
    Metric(key, name, unit, frequency or None, kind)
    for key, name, unit, frequency, kind in _talvore.metrics())


@dataclass(frozen=True, slots=True)
class Flag:
    """One reason of talvore.assess to doubt a result: its name, the key of
    assess's result; what it means; its kind, "not_reportable" for a value
    that no real eye can have or none (a modulation transfer above 1, a
    result that is not finite), which is not to be reported, or
    "less_certain" for an alpha or beta outside the range in which the
    model performs best, whose results stand but are less certain; and what
    to do about it."""

    name: str
    description: str
    kind: str
    advice: str


# The plausibility flags of talvore.assess, in the library's order.
FLAGS: tuple[Flag, ...] = tuple(Flag(*flag) for flag in _talvore.flags())

_LIGHT_TEXT = "'white', 'monochromatic', 1 or 2"

Array = npt.NDArray[Any]


class Result(Mapping[str, Array]):
    """Arrays of one shape by key (float32 results, or the bool flags of
    assess), in the order of KEYS; r.alpha is r["alpha"]. When the inputs
    were pandas Series, `index` is their index and to_frame() keeps it."""

    __slots__ = ("_values", "_index", "_prefix")
    _values: dict[str, Array]
    _index: Any
    _prefix: str

    def __init__(self, values: Mapping[str, Array], index: Any = None, prefix: str = "") -> None:
        object.__setattr__(self, "_values", dict(values))
        object.__setattr__(self, "_index", index)
        # What to_frame puts before each key: "sd_" for standard deviations.
        object.__setattr__(self, "_prefix", prefix)

    def __getitem__(self, key: str) -> Array:
        return self._values[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._values)

    def __len__(self) -> int:
        return len(self._values)

    def __getattr__(self, name: str) -> Array:
        try:
            return self._values[name]
        except KeyError:
            raise AttributeError(f"no result named {name!r}") from None

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError("a Result cannot be changed")

    def __reduce__(self) -> tuple[Any, ...]:
        # For pickle and copy, which would otherwise set the slots.
        return Result, (self._values, self._index, self._prefix)

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self._values))

    def __repr__(self) -> str:
        return f"<talvore.Result of shape {self.shape}: {', '.join(self._values)}>"

    @property
    def shape(self) -> tuple[int, ...]:
        """The broadcast shape of the inputs."""
        shape: tuple[int, ...] = next(iter(self._values.values())).shape
        return shape

    @property
    def index(self) -> Any:
        """The pandas index of the inputs that were Series, or None."""
        return self._index

    def to_dict(self) -> dict[str, Array]:
        """A dict of the arrays, in the order of KEYS."""
        return dict(self._values)

    def to_frame(self, index: Any = None) -> "pandas.DataFrame":
        """A pandas DataFrame with a column per key and a row per eye (the
        arrays flattened in C order), on `index` when given, else on the
        index of the inputs when they were Series, so that
        df.join(r.to_frame()) lines up. The columns are named by key; those
        of a propagate result as talvore-batch names them, sd_<key>, so that
        it joins an evaluate result's frame without a suffix. Needs pandas."""
        pandas = _pandas("Result.to_frame")
        if index is None:
            index = self._index
        return pandas.DataFrame(
            {self._prefix + key: np.ravel(value) for key, value in self._values.items()},
            index=index)


def _pandas(what: str) -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError(f"{what} needs pandas (Debian's python3-pandas)") from None
    return pandas


def _index_of(inputs: Iterable[Any]) -> Any:
    """The index of the inputs that are pandas Series (one index for all of
    them), or None. They are taken in order, as arrays, not aligned."""
    pandas = sys.modules.get("pandas")
    if pandas is None:
        return None
    index = None
    for value in inputs:
        if isinstance(value, pandas.Series):
            if index is None:
                index = value.index
            elif not index.equals(value.index):
                raise ValueError("the inputs are Series with different indexes; align them first")
    return index


def _numbers(name: str, value: Any) -> Array:
    """`value` as a float32 array: each number rounded once to the nearest
    single, as the programs store what they read."""
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be numbers, not {_kind(array)}")
    with np.errstate(over="ignore"):  # beyond the singles: an infinity
        return array.astype(np.float32, copy=False)


_KINDS = {"U": "text", "S": "bytes", "b": "booleans", "c": "complex numbers", "O": "objects",
          "M": "dates", "m": "time spans", "V": "records"}


def _kind(array: Array) -> str:
    """What an array holds, for a message: "text: 'a'", "objects"."""
    what = _KINDS.get(array.dtype.kind, str(array.dtype))
    return f"{what}: {array.item()!r}" if array.ndim == 0 else what


def _light_code(item: Any) -> Optional[int]:
    """1 for white light, 2 for monochromatic, None for anything else."""
    if isinstance(item, (bool, np.bool_)):
        return None
    if isinstance(item, (str, np.str_)):
        code: Optional[int] = _talvore.parse_light(str(item))
        return code
    if isinstance(item, bytes):
        code = _talvore.parse_light(item.decode("latin-1"))
        return code
    if isinstance(item, (int, float, np.integer, np.floating)) and item in (1, 2):
        return int(item)
    return None


def _light(value: Any) -> Array:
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
        # The binding reads the str cells of light words; the other cells
        # (other types, and texts that are not a light word) are read here,
        # in order, so that the first bad one is the one refused.
        flat = array.ravel()
        codes = _talvore.light_codes_of_objects(flat)
        rest = np.flatnonzero(codes == 0)
        known: dict[tuple[type, Any], int] = {}
        for i, item in zip(rest.tolist(), flat[rest].tolist()):
            key = (type(item), item) if isinstance(item, (str, int, float)) else None
            code = known.get(key) if key else None
            if code is None:
                code = _checked_light_code(item)
                if key:
                    known[key] = code
            codes[i] = code
        return codes.reshape(array.shape)
    raise TypeError(f"light must be {_LIGHT_TEXT}, not {_kind(array)}")


def _checked_light_code(item: Any) -> int:
    code = _light_code(item)
    if code is None:
        raise ValueError(f"light must be {_LIGHT_TEXT}, not {item!r}")
    return code


def _broadcast(named: list[tuple[str, Array]]) -> tuple[list[Array], tuple[int, ...]]:
    """The arrays of `named` (name, array) broadcast together, flattened and
    contiguous, with the shape."""
    try:
        arrays = np.broadcast_arrays(*(array for _, array in named))
    except ValueError:
        shapes = ", ".join(f"{name} {np.shape(array)}" for name, array in named)
        raise ValueError(f"the shapes of the inputs do not broadcast together: {shapes}") from None
    shape = arrays[0].shape
    return [np.ascontiguousarray(a).reshape(-1) for a in arrays], shape


class _Eyes(NamedTuple):
    """The inputs of a call, checked, converted, broadcast and flattened,
    with their shape and the index of the Series among them."""

    arrays: list[Array]
    shape: tuple[int, ...]
    index: Any


def _eyes(c40: ArrayLike, hoa: ArrayLike, pupil_diameter: ArrayLike, light: Light,
          **more_numbers: ArrayLike) -> _Eyes:
    """The inputs of an eye, and any further numbers by name, checked and
    converted in order, then broadcast together (as _broadcast)."""
    index = _index_of([c40, hoa, pupil_diameter, light, *more_numbers.values()])
    arrays, shape = _broadcast([
        ("c40", _numbers("c40", c40)),
        ("hoa", _numbers("hoa", hoa)),
        ("pupil_diameter", _numbers("pupil_diameter", pupil_diameter)),
        ("light", _light(light)),
    ] + [(name, _numbers(name, value)) for name, value in more_numbers.items()])
    # An index names the eyes only when they are its rows.
    if index is not None and shape != (len(index),):
        index = None
    return _Eyes(arrays, shape, index)


def _errors(count: int, refused: Array, reasons: Iterable[str]) -> Array:
    """The "error" of a Result over `count` eyes: the reason of each eye
    refused ("c40 is greater than hoa"), "" for each that computes."""
    # fill sets the one "" in every cell in a pass, where np.full(count, "",
    # dtype=object) took 5 ms more for a million eyes.
    errors = np.empty(count, dtype=object)
    errors.fill("")
    for eye, reason in zip(refused.tolist(), reasons):
        errors[eye] = reason
    return errors


def _result(computed: tuple[Array, Array, list[str]], eyes: _Eyes, prefix: str = "") -> Result:
    rows, refused, reasons = computed
    values = {key: rows[i].reshape(eyes.shape) for i, key in enumerate(KEYS)}
    values["error"] = _errors(rows.shape[1], refused, reasons).reshape(eyes.shape)
    return Result(values, eyes.index, prefix)


def evaluate(c40: ArrayLike, hoa: ArrayLike, pupil_diameter: ArrayLike, light: Light) -> Result:
    """The model terms and the 26 metrics of each eye.

    c40: the Zernike coefficient c(4,0), micrometres, signed; hoa: the RMS of
    all higher-order aberrations, micrometres; pupil_diameter: millimetres;
    light: "white", "monochromatic", 1 or 2. Scalars or arrays that
    broadcast together; numbers are rounded to single precision first.

    The last key, "error", holds why each eye is refused, "" for an eye
    that computes. One eye that cannot be evaluated costs only itself, as a
    row does in talvore-batch: c40 above hoa ("c40 is greater than hoa") or
    a pupil outside 4 to 6 mm ("pupil_diameter is not between 4 and 6 mm")
    gives NaN in each of its results and that reason in "error"; the others
    are computed as the library computes them. Values outside the model's
    range that pass these checks give what its formulas give (NaN where
    -c40 > hoa), NaN inputs NaN results. Malformed arguments raise: types,
    shapes that do not broadcast, an unknown light.
    """
    eyes = _eyes(c40, hoa, pupil_diameter, light)
    return _result(_talvore.evaluate(*eyes.arrays), eyes)


def propagate(c40: ArrayLike, hoa: ArrayLike, pupil_diameter: ArrayLike, light: Light,
              sd_c40: ArrayLike, sd_hoa: ArrayLike) -> Result:
    """The standard deviations of the model terms and of the 26 metrics,
    from those of c40 and hoa (sd_c40, sd_hoa, micrometres), to first order,
    as talvores and talvore-batch propagate them. The keys are those of
    evaluate (r.alpha is sd_alpha); to_frame() names its columns sd_alpha,
    ..., as talvore-batch does, so that it joins evaluate's frame (its
    "error" as sd_error). Where |c40| = |hoa| the deviations through
    hoa_beta are infinite or NaN, as in the programs. An eye that evaluate
    refuses is refused here too, with NaN deviations and the same reason in
    "error".
    """
    eyes = _eyes(c40, hoa, pupil_diameter, light, sd_c40=sd_c40, sd_hoa=sd_hoa)
    return _result(_talvore.propagate(*eyes.arrays), eyes, "sd_")


def coefficients(light: Light) -> Array:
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


def assess(c40: ArrayLike, hoa: ArrayLike, pupil_diameter: ArrayLike, light: Light,
           texts: bool = False) -> Result:
    """Whether the model's results for each eye can be trusted: a mapping
    from each flag's name (see FLAGS) to a bool array of the broadcast shape
    that is True where the flag holds, with "plausible" (no flag holds) as
    the last key (the kind of each flag is in FLAGS). With texts=True, also
    "text": the flags that hold, with the values or metrics concerned and
    each flag's kind ("...: not to be reported", "...: the results are less
    certain"), as a str array ("" where plausible), and
    "flags": their keys joined by ";" ("alpha_range;max_mt_8:below_0"), as
    talvore-batch's warning and flags columns write them.
    Arguments as for evaluate; no value is changed by the assessment.
    """
    eyes = _eyes(c40, hoa, pupil_diameter, light)
    c40s, hoas, pupil_diameters, lights = eyes.arrays
    bits, lines, keys = _talvore.assess(c40s, hoas, pupil_diameters, lights, bool(texts))
    shape = eyes.shape
    flags = {flag.name: ((bits >> i) & 1).astype(bool).reshape(shape)
             for i, flag in enumerate(FLAGS)}
    flags["plausible"] = (bits == 0).reshape(shape)
    if texts:
        flags["text"] = np.array(lines, dtype=str).reshape(shape)
        flags["flags"] = np.array(keys, dtype=str).reshape(shape)
    return Result(flags, eyes.index)


def _cell_text(value: Any) -> str:
    """A cell of a column of texts, as the text the batch tool would read:
    a whole number without its point (a light code 2.0 is "2")."""
    if isinstance(value, str):
        return value
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    return str(value)


def _frame_column(column: "pandas.Series", texts: bool) -> Any:
    """A column as _talvore.evaluate_frame takes it: float32 numbers (NaN
    where a cell is missing) for a column of numbers, the column's objects
    when each is a str or missing, else the code of each cell among the
    column's distinct texts (-1 where missing)."""
    pandas = _pandas("evaluate_frame")
    dtype = column.dtype
    if (not texts and pandas.api.types.is_numeric_dtype(dtype)
            and not pandas.api.types.is_bool_dtype(dtype)):
        with np.errstate(over="ignore"):  # beyond the singles: an infinity
            return column.to_numpy(dtype=np.float32, na_value=np.nan)
    # A column of str cells (and missing ones) goes as it is: the binding
    # reads each str's text itself.
    if dtype == object and pandas.api.types.infer_dtype(column, skipna=True) == "string":
        return np.ascontiguousarray(column.to_numpy(dtype=object))
    # Small whole numbers of numpy's own (light codes) are their own codes
    # among the texts of 0 to the largest: what factorize gives, without
    # hashing every cell.
    if isinstance(dtype, np.dtype) and dtype.kind in "iu" and len(column):
        numbers = column.to_numpy()
        low, high = int(numbers.min()), int(numbers.max())
        if low >= 0 and high < 256:
            return (numbers.astype(np.int64), [str(code) for code in range(high + 1)])
    codes, distinct = pandas.factorize(column)
    return (np.ascontiguousarray(codes, dtype=np.int64), [_cell_text(v) for v in distinct])


def evaluate_frame(frame: "pandas.DataFrame", sd: Optional[bool] = None,
                   light: Optional[Light] = None,
                   columns: Optional[Mapping[str, str]] = None,
                   measured_pupil: Optional[float] = None,
                   pupil: Optional[ArrayLike] = None,
                   order: str = "ansi") -> "pandas.DataFrame":
    """The table of eyes `frame`, with talvore-batch's columns, as
    talvore-batch evaluates it: a new DataFrame on the same index with the
    frame's columns, then hoa_beta, alpha, beta and the 26 metrics, with
    standard deviations sd_hoa_beta ... sd_vsmtf_2d_dof, then error, flags
    and warning.

    The columns c40, hoa, pupil_diameter and light (and sd_c40 and sd_hoa)
    are found as the batch tool finds them, in any case and with blanks
    around the names. Each row passes the batch tool's checks or is rejected
    with its text in error ("c40 is greater than hoa") and NaN results; it
    keeps its place. warning holds the model's doubts about a row that is
    computed in plain words ("" for none), flags the same as keys
    ("alpha_range;max_mt_8:below_0"); their numbers take the point. The values are bit for bit talvore-batch's.

    Cells may be numbers (rounded once to single precision; NaN or None is
    an empty cell) or texts, which are read as the batch tool reads them.
    sd: None computes standard deviations when the frame has the columns
    sd_c40 and sd_hoa, True requires them, False leaves them out. light: the
    light of rows without a light cell, or of every row when there is no
    light column ("white", "monochromatic", 1 or 2). columns: the frame's
    own names of those columns, by role ({"c40": "SA", "light": "Light"});
    the roles are id, c40, hoa, pupil_diameter, measured_pupil_diameter,
    light, sd_c40 and sd_hoa, as talvore-batch --column ROLE=NAME maps them,
    and a name the frame lacks is a ValueError. Needs pandas.

    A frame may give each eye as its Zernike coefficients, in columns named
    as talvore-batch names them (z0 ... z27, c(4,0), Z4_0, "Z12 (um)"; the
    single indices in `order`, "ansi" or "noll"), with its measured pupil
    in a column measured_pupil_diameter or as measured_pupil= (which also
    fills its empty cells), and the analysis pupil in a column
    pupil_diameter or as pupil= (one pupil, or several: then a row per eye
    and pupil, on a MultiIndex of the frame's index and the pupil). Its
    c(4,0) and HOA are derived as talvore.from_zernike derives them and
    written after the frame's columns (after pupil_diameter with pupil=);
    an eye that cannot be derived (a pupil larger than its measured one, an
    empty coefficient) is rejected alone, its reason in error.

    The rows of a large frame are evaluated in blocks on the machine's
    cores, without the interpreter's lock.
    """
    pandas = _pandas("evaluate_frame")
    if not isinstance(frame, pandas.DataFrame):
        raise TypeError(f"evaluate_frame takes a pandas DataFrame, not {type(frame).__name__}")
    default = None
    if light is not None:
        code = _light(light)
        if code.ndim:
            raise ValueError("light takes one light condition for the rows without one")
        default = int(code)
    if columns is not None and not isinstance(columns, Mapping):
        raise TypeError(f"columns maps roles to column names, not {type(columns).__name__}")
    mapping = [(str(role), str(name)) for role, name in (columns or {}).items()]
    found = _talvore.frame_columns([str(name) for name in frame.columns], default is not None,
                                   mapping, measured_pupil is not None, pupil is not None, order)
    derived: dict[str, Array] = {}
    refusals = None
    if "zernike" in found:
        frame, derived, refusals = _zernike_frame(pandas, frame, found, measured_pupil, pupil)
        found = {name: found[name] for name in ("light", "sd_c40", "sd_hoa") if name in found}
    has_sd = "sd_c40" in found
    if sd and not has_sd:
        raise ValueError("sd=True needs the columns sd_c40 and sd_hoa")
    with_sd = has_sd and sd is not False
    cells = {name: _frame_column(frame.iloc[:, position], name == "light")
             for name, position in found.items() if with_sd or not name.startswith("sd_")}
    cells.update(derived)
    values, sd_values, texts = _talvore.evaluate_frame(cells, len(frame), default, with_sd)
    if refusals is not None:
        # An eye that could not be derived says why, not that its c40 is
        # empty.
        refused = refusals != ""
        texts[0, refused] = refusals[refused]
        texts[1:, refused] = ""
    # The rows of the binding's arrays are the blocks of the new frame as
    # they are, without a copy.
    parts = [frame.copy(), pandas.DataFrame(values.T, index=frame.index, columns=KEYS, copy=False)]
    if sd_values is not None:
        parts.append(pandas.DataFrame(sd_values.T, index=frame.index, columns=SD_KEYS, copy=False))
    names = ("error", "flags", "warning")
    # The texts' rows are a block of their own as they are, unless the
    # frame has text columns, which a concat would join them with, copying
    # both: then they are added as columns, which copies them once.
    has_texts = any(dtype == object for dtype in frame.dtypes)
    if not has_texts:
        parts.append(pandas.DataFrame(texts.T, index=frame.index, columns=names, copy=False))
    result = pandas.concat(parts, axis=1, copy=False)
    if has_texts:
        for row, name in enumerate(names):
            result[name] = pandas.Series(texts[row], index=frame.index, dtype=object, copy=False)
    return result


def _numeric_column(pandas: Any, frame: "pandas.DataFrame", position: int) -> Array:
    """A column of numbers (or of texts of numbers) as float64, NaN for an
    empty cell."""
    try:
        values: Array = pandas.to_numeric(frame.iloc[:, position]).to_numpy(np.float64)
    except (ValueError, TypeError):
        raise ValueError(f"the column {frame.columns[position]!r} holds cells that are not "
                         "numbers") from None
    return values


def _zernike_frame(pandas: Any, frame: "pandas.DataFrame", found: dict[str, Any],
                   measured_pupil: Optional[float], pupil: Optional[ArrayLike]
                   ) -> tuple["pandas.DataFrame", dict[str, Array], Array]:
    """A frame of Zernike vectors (found's columns of the terms in the
    single-index order, whichever order the names were read in) as the frame
    of its eyes at their analysis pupils (a row per eye and pupil of pupil=), with the derived
    c40 and hoa after its columns; the model's c40, hoa and pupil_diameter
    cells; and each row's refusal ("" where derived)."""
    from .zernike import from_zernike

    count = len(frame)
    terms = found["zernike"]
    vectors = np.zeros((count, len(terms)))
    empty = np.full(count, "", dtype=object)
    for j, position in enumerate(terms):
        if position < 0:
            continue
        vectors[:, j] = _numeric_column(pandas, frame, position)
        missing = np.isnan(vectors[:, j]) & (empty == "")
        empty[missing] = f"{frame.columns[position]} is empty"
    vectors[np.isnan(vectors)] = 0.0
    if "measured_pupil_diameter" in found:
        measured = _numeric_column(pandas, frame, found["measured_pupil_diameter"])
        if measured_pupil is not None:
            measured = np.where(np.isnan(measured), float(measured_pupil), measured)
    else:
        measured = np.full(count, float(measured_pupil))  # type: ignore[arg-type]
    if pupil is not None:
        pupils = np.asarray(pupil)
        if pupils.dtype.kind not in "iuf" or pupils.ndim > 1:
            raise ValueError("pupil takes one pupil diameter or a list of them, in mm")
        pupils = np.atleast_1d(pupils).astype(np.float64)
        result = from_zernike(vectors[:, np.newaxis, :], measured[:, np.newaxis],
                              pupils[np.newaxis, :], 1)
    else:
        pupils = np.ones(1)
        result = from_zernike(vectors, measured,
                              _numeric_column(pandas, frame, found["pupil_diameter"]), 1)
    each = len(pupils)
    rows = np.repeat(np.arange(count), each)
    refusals = np.where(empty[rows] != "", empty[rows], np.ravel(result.error))
    eyes = frame.iloc[rows].copy()
    if pupil is not None and each > 1:
        # The frame's index (its levels, for a MultiIndex) and the pupil.
        levels = [frame.index.get_level_values(k)[rows] for k in range(frame.index.nlevels)]
        eyes.index = pandas.MultiIndex.from_arrays(
            levels + [np.tile(pupils, count)], names=[*frame.index.names, "pupil_diameter"])
    else:
        eyes.index = frame.index
    if pupil is not None:
        eyes["pupil_diameter"] = np.tile(pupils, count)
    cells = {key: np.ravel(result[key]).copy() for key in ("c40", "hoa", "pupil_diameter")}
    # An eye with an empty coefficient is not derived.
    for key in ("c40", "hoa"):
        cells[key][empty[rows] != ""] = np.nan
    eyes["c40"] = cells["c40"]
    eyes["hoa"] = cells["hoa"]
    return eyes, cells, refusals


def __dir__() -> list[str]:
    """The package's names, without the typing and helper names its code
    uses; with the submodules that are imported."""
    return sorted(set(__all__) | {name for name in ("plot", "zernike") if name in globals()})


# Eyes given by their Zernike vectors (talvore.zernike), after everything
# that module uses from here.
from . import zernike  # noqa: E402
from .zernike import from_zernike  # noqa: E402

__all__ += ["from_zernike", "zernike"]
