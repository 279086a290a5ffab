"""Frames in and out: Result.to_frame keeps the index of pandas inputs, and
evaluate_frame gives what talvore-batch writes, row for row, on every
golden case of the batch tool that reads a table, and on small frames of
its own (cells as numbers, index, sd, light, errors)."""

import csv
import io
import json
import math
import os
import re
import shlex
import sys
from pathlib import Path

import numpy as np
import pytest

import talvore

pandas = pytest.importorskip("pandas")

GOLDEN = Path(os.environ.get("TALVORE_SOURCE_DIR", Path(__file__).parents[2])) / "batch" / "golden"


def bits(values):
    return np.asarray(values, dtype=np.float32).view(np.uint32)


def same_floats(a, b):
    """Bit for bit, any NaN matching any NaN."""
    a, b = np.asarray(a, np.float32), np.asarray(b, np.float32)
    return bool(((np.isnan(a) & np.isnan(b)) | (bits(a) == bits(b))).all())


EYES = pandas.DataFrame(
    {"c40": [0.1, -0.1, 0.05], "hoa": [0.3, 0.3, 0.2], "pupil_diameter": [5.0, 4.0, 4.5],
     "light": ["white", "monochromatic", "white"]},
    index=pandas.Index(["right", "left", "other"], name="eye"))


def test_join_on_a_string_index_gives_the_values():
    r = talvore.evaluate(EYES.c40, EYES.hoa, EYES.pupil_diameter, EYES.light)
    assert r.index.equals(EYES.index)
    joined = EYES.join(r.to_frame())
    assert not joined[list(talvore.KEYS)].isna().any().any()
    expected = talvore.evaluate(EYES.c40.to_numpy(), EYES.hoa.to_numpy(),
                                EYES.pupil_diameter.to_numpy(), EYES.light.to_numpy())
    for key in talvore.KEYS:
        assert same_floats(joined[key], expected[key]), key
    # The index goes through propagate and assess too, and one may be given.
    sd = talvore.propagate(EYES.c40, EYES.hoa, EYES.pupil_diameter, EYES.light, 0.05, 0.1)
    assert sd.to_frame().index.equals(EYES.index)
    # Its columns are the batch tool's sd_ names: it joins without a suffix.
    both = EYES.join(r.to_frame()).join(sd.to_frame())
    assert list(both.columns) == [*EYES.columns, *talvore.KEYS, "error", *talvore.SD_KEYS,
                                  "sd_error"]
    assert same_floats(both.sd_alpha, sd.alpha)
    import pickle
    assert list(pickle.loads(pickle.dumps(sd)).to_frame().columns) == [*talvore.SD_KEYS,
                                                                       "sd_error"]
    assert talvore.assess(EYES.c40, 0.3, 5, 1).to_frame().index.equals(EYES.index)
    assert list(expected.to_frame(index=["a", "b", "c"]).index) == ["a", "b", "c"]


@pytest.mark.parametrize("inputs, index", [
    ((np.array([0.1, 0.2]), 0.3, 5, 1), None),                      # no Series: a RangeIndex
    ((EYES.c40, EYES.hoa.to_numpy(), 5, 1), EYES.index),            # one Series names the eyes
    ((EYES.c40.to_numpy()[:, None], EYES.hoa, 5, 1), None),         # 2-D: the index names no row
])
def test_which_index_a_result_keeps(inputs, index):
    r = talvore.evaluate(*inputs)
    assert (r.index is None) if index is None else r.index.equals(index)
    frame = r.to_frame()
    assert frame.index.equals(index if index is not None else pandas.RangeIndex(r.to_frame().shape[0]))


def test_series_with_different_indexes_are_refused():
    with pytest.raises(ValueError, match="Series with different indexes; align them first"):
        talvore.evaluate(EYES.c40, EYES.hoa.reset_index(drop=True), 5, 1)


def option(args, name):
    """The value of --name=VALUE or --name VALUE among the arguments."""
    for i, arg in enumerate(args):
        if arg.startswith(f"--{name}="):
            return arg.split("=", 1)[1]
        if arg == f"--{name}":
            return args[i + 1]
    return None


def is_text(path):
    """Whether the table is text that a frame can hold: not a table whose
    bytes are not of its encoding (what the batch tool does with those is
    its own)."""
    try:
        path.read_bytes().decode(encoding_of(path))
    except UnicodeDecodeError:
        return False
    return True


# A header name of a Zernike coefficient column.
ZERNIKE_NAME = re.compile(r"(^|[,;\t\"])\s*([cCzZ]\s*\(|[zZ]\s*\d)")


# The batch tool's golden cases that read a table, as (name, status, input
# file, arguments).
def golden_cases():
    cases = []
    for path in sorted(GOLDEN.glob("*.case")):
        fields = dict(line.partition(" ")[::2] for line in path.read_text().splitlines()
                      if line and not line.startswith("#"))
        args = shlex.split(fields["args"])
        files = [a for a in args if not a.startswith("-")]
        table = fields.get("stdin", files[0] if len(files) == 1 else None)
        stderr = GOLDEN / f"{path.stem}.stderr"
        # Not a usage error, and not a long layout: those write the values of
        # the wide cases' tables one per line.
        about_the_table = int(fields["status"]) != 2 or stderr.read_text().startswith(
            (f"{table}:", "<stdin>:"))
        # A table of Zernike vectors: evaluate_frame reads summaries only
        # (from_zernike evaluates vectors), but refuses a bad header alike.
        vectors = (option(args, "pupil") is not None or option(args, "measured-pupil") is not None
                   or (int(fields["status"]) != 2 and table and (GOLDEN / table).exists()
                       and ZERNIKE_NAME.search((GOLDEN / table).read_bytes().decode("latin-1").split("\n")[0])))
        if (table and (GOLDEN / table).exists() and about_the_table and not vectors
                and option(args, "layout") != "long" and is_text(GOLDEN / table)):
            cases.append(pytest.param(path.stem, int(fields["status"]), table, args, id=path.stem))
    assert len(cases) >= 15, f"too few golden cases with a table in {GOLDEN}"
    return cases


def encoding_of(path):
    """UTF-16 with its byte-order mark, else UTF-8 (with or without one)."""
    return "utf-16" if path.read_bytes()[:2] in (b"\xff\xfe", b"\xfe\xff") else "utf-8-sig"


def delimiter_of(path, args):
    """The delimiter as the batch tool takes it: the option, else the one the
    first line holds most of (on a tie the first of comma, semicolon and tab)."""
    chosen = option(args, "delimiter")
    if chosen:
        return "\t" if chosen == "tab" else chosen
    first = path.read_text(encoding=encoding_of(path)).splitlines()[0]
    return max([",", ";", "\t"], key=lambda d: (first.count(d), d == ","))


# The row problems of CSV itself, which a frame's cells cannot have.
CSV_FAULTS = re.compile(r"^the row has|quote|cells cut")


def read_input(path, delimiter, as_text):
    """The table as a frame: every cell a text, or (as_text False, or with a
    delimiter that makes the comma a decimal point) as pandas reads numbers."""
    if as_text and delimiter == ",":
        return pandas.read_csv(path, sep=delimiter, dtype=str, keep_default_na=False,
                               encoding=encoding_of(path))
    return pandas.read_csv(path, sep=delimiter, decimal="," if delimiter != "," else ".",
                           encoding=encoding_of(path))


def golden_rows(case, args, delimiter):
    """The rows that the batch tool wrote for the case, each a dict of texts
    by column ("" for a value not computed, "nan" for a NaN), and the names
    of the result columns in order."""
    output = (GOLDEN / f"{case}.stdout").read_text()
    if option(args, "format") == "jsonl":
        rows = [json.loads(line) for line in output.splitlines()]
        with_sd = any("sd_alpha" in row for row in rows)
        names = list(talvore.KEYS) + (list(talvore.SD_KEYS) if with_sd else [])
        texts = [{**{name: "" if name not in row else "nan" if row[name] is None else str(row[name])
                     for name in names},
                  "error": row.get("error") or "", "flags": row.get("flags") or "",
                  "warning": row.get("warning") or ""}
                 for row in rows]
        return texts, names
    out_delimiter = "," if "--output-dialect=csv" in args else delimiter
    rows = list(csv.DictReader(io.StringIO(output), delimiter=out_delimiter))
    names = [name for name in rows[0] if name in talvore.KEYS or name in talvore.SD_KEYS]
    return rows, names


@pytest.mark.parametrize("as_text", [True, False], ids=["texts", "numbers"])
@pytest.mark.parametrize("case, status, table, args", golden_cases())
def test_evaluate_frame_gives_what_talvore_batch_writes(case, status, table, args, as_text):
    path = GOLDEN / table
    delimiter = delimiter_of(path, args)
    light = option(args, "light")
    stderr = (GOLDEN / f"{case}.stderr").read_text() if (GOLDEN / f"{case}.stderr").exists() else ""
    try:
        frame = read_input(path, delimiter, as_text)
    except pandas.errors.ParserError:
        # A table that pandas cannot read either: the batch tool names its
        # CSV fault.
        assert "a quoted field is not closed" in stderr
        return
    if status == 2:
        # A header that the batch tool refuses: its text, with the package's
        # parameters for the batch tool's options, and nothing of a
        # delimiter, which a frame has not.
        expected = re.sub(r"^[^:\n]*:\d+:\d+: ", "", stderr.rstrip("\n"))
        for words, parameter in [("(and no --light)", "(and no light=)"),
                                  ("(and no --pupil)", "(and no pupil=)"),
                                  ("(and no --measured-pupil)", "(and no measured_pupil=)"),
                                  (" (--delimiter=,|;|tab names another)", "")]:
            expected = expected.replace(words, parameter)
        with pytest.raises(ValueError) as raised:
            talvore.evaluate_frame(frame, light=light)
        assert str(raised.value) == expected
        return

    result = talvore.evaluate_frame(frame, light=light)
    assert list(result.columns[:len(frame.columns)]) == list(frame.columns)
    assert result.index.equals(frame.index)
    rows, names = golden_rows(case, args, delimiter)
    assert list(result.columns[len(frame.columns):]) == names + ["error", "flags", "warning"]
    # A frame has no decimal mark: its warnings write the point where the
    # batch tool writes a decimal-comma file's comma.
    point = delimiter == "," or "--output-dialect=csv" in args
    kept = [i for i, row in enumerate(rows) if not CSV_FAULTS.search(row["error"])]
    assert len(result) == len(rows)
    for i in kept:
        row, got = rows[i], result.iloc[i]
        warning = row["warning"] if point else re.sub(r"(?<!\()(\b\d+),(\d)", r"\1.\2", row["warning"])
        assert (got["error"], got["flags"], got["warning"]) == (row["error"], row["flags"],
                                                                 warning), i
        texts = [row[name].replace(",", ".") or "nan" for name in names]
        values = got[names].to_numpy(np.float32)
        if option(args, "format") == "jsonl":  # null: a value that is not finite
            values[~np.isfinite(values)] = np.nan
        assert same_floats(values, np.array(texts, np.float32)), i


def frame_of(**columns):
    return pandas.DataFrame(columns)


@pytest.mark.parametrize("frame, error", [
    (frame_of(c40=[np.nan], hoa=[0.3], pupil_diameter=[5], light=[1]), "c40 is empty"),
    (frame_of(c40=[0.1], hoa=[None], pupil_diameter=["5"], light=["1"]), "hoa is empty"),
    (frame_of(c40=[0.1], hoa=["0.3o"], pupil_diameter=[5], light=[1]),
     'hoa is not a number: "0.3o"'),
    (frame_of(c40=[0.1], hoa=[True], pupil_diameter=[5], light=[1]),
     'hoa is not a number: "True"'),
    (frame_of(c40=[0.31], hoa=[0.3], pupil_diameter=[5], light=[1]), "c40 is greater than hoa"),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[6.01], light=[1]),
     "pupil_diameter is not between 4 and 6 mm"),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=[3]),
     'light is not white, monochromatic, 1 or 2: "3"'),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=[0]),
     'light is not white, monochromatic, 1 or 2: "0"'),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=[-1]),
     'light is not white, monochromatic, 1 or 2: "-1"'),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=[256]),
     'light is not white, monochromatic, 1 or 2: "256"'),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=np.array([2], np.uint8)), ""),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=[np.nan]), "light is empty"),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=[2.0]), ""),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=["Monochromatic "]), ""),
    (frame_of(c40=[0.1], hoa=[0.3], pupil_diameter=[5], light=[1], sd_c40=[0.05],
              sd_hoa=["x"]), 'sd_hoa is not a number: "x"'),
])
def test_the_cells_of_a_frame_pass_the_batch_tools_checks(frame, error):
    result = talvore.evaluate_frame(frame)
    assert result.error.tolist() == [error]
    assert math.isnan(result.alpha[0]) == bool(error)


def test_columns_of_str_cells_read_as_columns_of_other_texts():
    # A column whose cells are str or missing is read from the str objects
    # themselves; any other column of texts through its distinct values.
    # Both must give the same rows, errors and warnings.
    cells = {
        "c40": ["0.1", " 0.05 ", "", None, "0,1", "x", "0.1", "-0.1", "0.1", "0.1"],
        "hoa": ["0.3", "0.2", "0.3", "0.3", "0.3", "0.3", np.nan, "0.3", "0.3", "0.3"],
        "pupil_diameter": ["5"] * 9 + ["4.5"],
        "light": ["white", "Monochromatic ", None, np.nan, pandas.NA, "2", "1", "lamp",
                  "", "m\u00f6nochromatic"],
    }
    as_str = pandas.DataFrame(cells)
    assert all(dtype == object for dtype in as_str.dtypes)
    as_categories = as_str.astype("category")
    for light in (None, "white"):
        one = talvore.evaluate_frame(as_str, light=light)
        other = talvore.evaluate_frame(as_categories, light=light)
        for name in ("error", "flags", "warning"):
            assert one[name].tolist() == other[name].tolist(), (light, name)
        for key in talvore.KEYS:
            assert same_floats(one[key], other[key]), (light, key)
    assert talvore.evaluate_frame(as_str).error.tolist()[:4] == [
        "", "", "c40 is empty", "c40 is empty"]


def test_errors_that_quote_other_characters_than_ascii_keep_them():
    # An error quotes its cell: a str of such an error holds the characters
    # of the cell, wherever among the text's bytes the first of them lies.
    cells = ["\u00e9", "0,1\u00b5", "0.1234\u00e9", "0.12345\u20ac", "1\u00a0234 \u00c5",
             "\U0001f441 0.1", "0.1"]
    frame = pandas.DataFrame({"c40": cells, "hoa": 0.3, "pupil_diameter": 5.0,
                              "light": ["white"] * 6 + ["wei\u00df"]})
    assert talvore.evaluate_frame(frame).error.tolist() == [
        'c40 is not a number: "\u00e9"',
        'c40 is not a number: "0,1\u00b5"',
        'c40 is not a number: "0.1234\u00e9"',
        'c40 is not a number: "0.12345\u20ac"',
        'c40 is not a number: "1\u00a0234 \u00c5"',
        'c40 is not a number: "\U0001f441 0.1"',
        'light is not white, monochromatic, 1 or 2: "wei\u00df"',
    ]


def test_a_rejected_row_keeps_its_place_and_index():
    frame = EYES.copy()
    frame.loc["left", "pupil_diameter"] = 7.0
    result = talvore.evaluate_frame(frame)
    assert result.index.equals(frame.index)
    assert result.error.tolist() == ["", "pupil_diameter is not between 4 and 6 mm", ""]
    assert result[list(talvore.KEYS)].loc["left"].isna().all()
    expected = talvore.evaluate(frame.c40, frame.hoa, frame.pupil_diameter, frame.light)
    for key in talvore.KEYS:
        assert same_floats(result[key][["right", "other"]], expected[key][[0, 2]]), key
    # A new frame: the input is as it was, and a change to the output stays there.
    assert list(frame.columns) == list(EYES.columns)
    result.loc["right", "c40"] = 9.0
    assert frame.loc["right", "c40"] == 0.1


def test_a_duplicated_index_is_kept():
    frame = EYES.set_axis(["a", "a", "b"])
    assert list(talvore.evaluate_frame(frame).index) == ["a", "a", "b"]


def test_standard_deviations_when_the_frame_has_them_or_as_asked():
    frame = EYES.assign(sd_c40=[0.05, np.nan, 0.05], sd_hoa=0.1)
    result = talvore.evaluate_frame(frame)
    assert list(result.columns[-3 - len(talvore.SD_KEYS):-3]) == list(talvore.SD_KEYS)
    expected = talvore.propagate(frame.c40, frame.hoa, frame.pupil_diameter, frame.light, 0.05, 0.1)
    assert same_floats(result.sd_max_mt_8[[0, 2]], expected.max_mt_8[[0, 2]])
    # An empty sd cell: no standard deviations for its row, and a warning.
    assert result.iloc[1][list(talvore.SD_KEYS)].isna().all()
    assert result.warning.iloc[1].endswith("sd_c40 is empty: no standard deviations")
    without = talvore.evaluate_frame(frame, sd=False)
    assert "sd_alpha" not in without and "sd_c40" not in without.warning.iloc[1]
    with pytest.raises(ValueError, match="sd=True needs the columns sd_c40 and sd_hoa"):
        talvore.evaluate_frame(EYES, sd=True)


@pytest.mark.parametrize("frame, kwargs, error, message", [
    (EYES.drop(columns="light"), {}, ValueError,
     "no column light (and no light=); the columns found: c40, hoa, pupil_diameter"),
    (EYES.rename(columns={"hoa": "alpha"}), {}, ValueError, "no column hoa"),
    (EYES.assign(alpha=1.0), {}, ValueError, "the input column alpha has the name of an output"),
    (EYES.assign(sd_hoa=0.1), {}, ValueError, "a column sd_hoa but no column sd_c40"),
    (EYES.assign(C40=0.1), {}, ValueError, "the column c40 is named twice"),
    (EYES, {"light": "red"}, ValueError, "light must be"),
    (EYES, {"light": [1, 2]}, ValueError, "light takes one light condition"),
    (EYES.to_numpy(), {}, TypeError, "evaluate_frame takes a pandas DataFrame, not ndarray"),
])
def test_frames_that_cannot_be_evaluated(frame, kwargs, error, message):
    with pytest.raises(error) as raised:
        talvore.evaluate_frame(frame, **kwargs)
    assert message in str(raised.value)


def test_columns_are_found_as_the_batch_tool_finds_them_and_light_may_be_given():
    frame = EYES.drop(columns="light").rename(columns={"c40": " C40 ", "hoa": "HOA"})
    result = talvore.evaluate_frame(frame, light="monochromatic")
    assert list(result.columns[:3]) == [" C40 ", "HOA", "pupil_diameter"]
    expected = talvore.evaluate(EYES.c40, EYES.hoa, EYES.pupil_diameter, 2)
    assert same_floats(result.max_mt_8, expected.max_mt_8)
    assert talvore.evaluate_frame(EYES.iloc[:0]).shape == (0, len(EYES.columns) + 32)


def test_columns_mapped_by_role_give_the_rows_of_the_renamed_frame():
    export = EYES.rename(columns={"c40": "SA", "hoa": "pupil_diameter",
                                  "pupil_diameter": "Pupil"})
    # pupil_diameter is then hoa's column; no column is read as pupil_diameter
    # by its own name.
    result = talvore.evaluate_frame(export, columns={"c40": "sa", "hoa": "pupil_diameter",
                                                     "pupil_diameter": "Pupil"})
    expected = talvore.evaluate_frame(EYES)
    assert list(result.columns[:4]) == ["SA", "pupil_diameter", "Pupil", "light"]
    for key in talvore.KEYS:
        assert result[key].to_numpy().tobytes() == expected[key].to_numpy().tobytes(), key
    assert result.error.tolist() == expected.error.tolist()
    for columns, error, message in [
        ({"c40": "SA", "hoa": "pupil_diameter", "pupil_diameter": "D"}, ValueError,
         "columns={'pupil_diameter': \"D\"}: no column D; the columns found: SA, "
         "pupil_diameter, Pupil, light"),
        ({"c40": "SA", "sa": "x"}, ValueError,
         "columns maps one of id, c40, hoa, pupil_diameter, measured_pupil_diameter, light, "
         "sd_c40, sd_hoa to a column, not \"sa\""),
        ({"c40": "SA", "hoa": "sa"}, ValueError, "map two roles to one column"),
        ([("c40", "SA")], TypeError, "columns maps roles to column names, not list"),
    ]:
        with pytest.raises(error) as raised:
            talvore.evaluate_frame(export, columns=columns)
        assert message in str(raised.value)


def test_the_binding_takes_only_texts_for_light():
    from talvore import _talvore
    numbers = np.array([0.1], np.float32)
    columns = {"c40": numbers, "hoa": numbers, "pupil_diameter": numbers, "light": numbers}
    with pytest.raises(ValueError, match="the light column must be texts"):
        _talvore.evaluate_frame(columns, 1, None, False)
    columns["light"] = (np.array([1], np.int64), ["white"])
    with pytest.raises(ValueError, match="a text code is outside the column's texts"):
        _talvore.evaluate_frame(columns, 1, None, False)
    columns["light"] = (np.array([0], np.int64), ["white"])
    with pytest.raises(ValueError, match="the default light must be 1 or 2"):
        _talvore.evaluate_frame(columns, 1, 3, False)


@pytest.mark.parametrize("n", [20_001, 200_003], ids=["one thread", "several threads"])
def test_a_frame_of_many_blocks_of_rows_keeps_each_row_in_its_place(n):
    # Rows in chunks of 8,192, the last one short, on one thread or taken by
    # several, with rejected and warned rows scattered over the chunks'
    # boundaries.
    rng = np.random.default_rng(3)
    c40 = rng.uniform(-0.3, 0.3, n)
    frame = pandas.DataFrame({"c40": c40, "hoa": np.abs(c40) + rng.uniform(0, 0.5, n),
                              "pupil_diameter": np.where(np.arange(n) % 7 == 3, 7.0, 5.0),
                              "light": rng.integers(1, 3, n)})
    result = talvore.evaluate_frame(frame)
    rejected = np.arange(n) % 7 == 3
    assert (result.error.to_numpy() != "").tolist() == rejected.tolist()
    expected = talvore.evaluate(frame.c40, frame.hoa, frame.pupil_diameter, frame.light)
    assessed = talvore.assess(frame.c40, frame.hoa, frame.pupil_diameter, frame.light, texts=True)
    kept = ~rejected
    for key in talvore.KEYS:
        assert same_floats(result[key].to_numpy()[kept], expected[key][kept]), key
        assert np.isnan(result[key].to_numpy()[rejected]).all(), key
    assert (result.warning.to_numpy()[kept] == assessed.text[kept]).all()
    assert (result["flags"].to_numpy()[kept] == assessed.flags[kept]).all()
    assert (result.warning.to_numpy()[rejected] == "").all()
    assert (result["flags"].to_numpy()[rejected] == "").all()


def extreme_frame(kind, n=70_001):
    """Enough rows for blocks of them on several threads, with the extremes
    of the texts that blocks share."""
    rng = np.random.default_rng(17)
    if kind == "no row warned":
        return pandas.DataFrame({"c40": 0.1, "hoa": 0.3, "pupil_diameter": 5.0, "light": 1},
                                index=range(n))
    if kind == "one warning for every row":
        return pandas.DataFrame({"c40": 0.0, "hoa": 1.5, "pupil_diameter": 4.0, "light": 1},
                                index=range(n))
    if kind == "most rows a warning of their own":
        c40 = rng.uniform(-0.3, 0, n)
        return pandas.DataFrame({"c40": c40, "hoa": np.abs(c40) + rng.uniform(0, 0.5, n),
                                 "pupil_diameter": rng.uniform(4, 6, n), "light": 2})
    return pandas.DataFrame({"c40": 0.1, "hoa": 0.3, "pupil_diameter": 7.0, "light": 1},
                            index=range(n))


@pytest.mark.parametrize("kind", ["no row warned", "one warning for every row",
                                  "most rows a warning of their own", "every row rejected"])
def test_frames_of_many_blocks_whose_rows_share_their_texts_or_not(kind):
    frame = extreme_frame(kind)
    result = talvore.evaluate_frame(frame)
    alone = talvore.evaluate_frame(frame.iloc[:1])
    if kind == "every row rejected":
        assert alone.error.iloc[0] != ""
        assert (result.error.to_numpy() == alone.error.iloc[0]).all()
        assert (result.warning.to_numpy() == "").all() and (result["flags"].to_numpy() == "").all()
        return
    assert (result.error.to_numpy() == "").all()
    assessed = talvore.assess(frame.c40, frame.hoa, frame.pupil_diameter, frame.light, texts=True)
    assert (result.warning.to_numpy() == assessed.text).all()
    assert (result["flags"].to_numpy() == assessed.flags).all()
    distinct = len(set(result.warning))
    assert distinct == {"no row warned": 1, "one warning for every row": 1}.get(kind, distinct)
    assert distinct > len(frame) // 2 or kind != "most rows a warning of their own"


def test_rows_that_differ_only_in_their_sd_cells_each_get_their_own_warning():
    # Eyes whose warnings differ in what they say about the standard
    # deviations alone (and two of other warnings), each many times in a
    # shuffled order: each row gets the texts of its eye evaluated alone.
    eyes = pandas.DataFrame({
        "c40": [0.0, 0.0, 0.0, 0.0, 0.0, 0.2, -0.1],
        "hoa": [1.5, 1.5, 1.5, 1.5, 1.5, 0.2, 0.3],
        "pupil_diameter": [4.0, 4.0, 4.0, 4.0, 4.0, 5.0, 5.0],
        "light": "white",
        "sd_c40": [0.01, np.nan, 0.01, np.nan, 3e38, 0.01, 0.01],
        "sd_hoa": [0.02, 0.02, np.nan, np.nan, 0.02, 0.02, 0.02]})
    alone = [talvore.evaluate_frame(eyes.iloc[[i]]) for i in range(len(eyes))]
    warnings = [one.warning.iloc[0] for one in alone]
    assert len(set(warnings)) == len(eyes)
    assert len({one["flags"].iloc[0] for one in alone}) == len(eyes)
    order = np.random.default_rng(5).permutation(np.repeat(np.arange(len(eyes)), 40))
    result = talvore.evaluate_frame(eyes.iloc[order])
    assert result.warning.tolist() == [warnings[i] for i in order]
    assert result["flags"].tolist() == [alone[i]["flags"].iloc[0] for i in order]


@pytest.mark.parametrize("with_id", [False, True], ids=["numbers only", "with a text column"])
def test_each_text_is_held_once_for_each_cell_that_shows_it(with_id):
    # The rows of a block that share a text share one object, whose
    # references are taken for all its cells at once: one too few frees a
    # text that a cell still shows, one too many never frees it. With a text column
    # in the frame the texts reach the result by another way.
    n = 100_000
    rng = np.random.default_rng(11)
    c40 = rng.uniform(-0.3, 0.3, n)
    columns = {"c40": c40, "hoa": np.abs(c40) + rng.uniform(0, 0.5, n),
               "pupil_diameter": np.where(np.arange(n) % 5 == 0, 9.0, 5.0),
               "light": rng.integers(1, 3, n)}
    if with_id:
        columns["id"] = [f"eye {i}" for i in range(n)]
    result = talvore.evaluate_frame(pandas.DataFrame(columns))
    for name in ("error", "flags", "warning"):
        cells = result[name].to_numpy()
        uses = {}
        shown = {}
        for cell in cells:
            uses[id(cell)] = uses.get(id(cell), 0) + 1
            shown.setdefault(id(cell), cell)
        del cell
        shared = [key for key, text in shown.items() if text != "" and uses[key] > 1]
        assert shared, name
        for key in shown:
            if shown[key] != "":
                # Beyond the cells: `shown` and getrefcount's argument.
                held = sys.getrefcount(shown[key]) - 2
                assert held == uses[key], (name, shown[key])


# ---- Frames of Zernike vectors

def golden_output(name):
    with open(GOLDEN / name, newline="", encoding="utf-8") as handle:
        return list(csv.DictReader(handle))


def test_a_zernike_export_gives_talvore_batchs_rows_on_its_own_index():
    # talvore-batch --light=white --pupil=5,6 --column
    # measured_pupil_diameter=Pupil_mm export.csv, as a frame.
    frame = pandas.read_csv(GOLDEN / "export.csv", index_col=["PatientID", "Eye"])
    result = talvore.evaluate_frame(frame, light="white", pupil=[5, 6],
                                    columns={"measured_pupil_diameter": "Pupil_mm"})
    rows = golden_output("export_columns.stdout")
    assert list(result.index.names) == ["PatientID", "Eye", "pupil_diameter"]
    assert list(result.index) == [(row["PatientID"], row["Eye"], float(row["pupil_diameter"]))
                                  for row in rows]
    assert list(result.columns[:len(frame.columns)]) == list(frame.columns)
    assert list(result.columns[len(frame.columns):len(frame.columns) + 3]) == [
        "pupil_diameter", "c40", "hoa"]
    for key in ["c40", "hoa", *talvore.KEYS]:
        expected = [float(row[key]) if row[key] else math.nan for row in rows]
        assert same_floats(result[key], expected), key
    assert result["flags"].tolist() == [row["flags"] for row in rows]
    assert result.warning.tolist() == [row["warning"] for row in rows]
    # The eye measured over 5 mm is rejected at 6 alone, in Python's words.
    assert [bool(e) for e in result.error] == [bool(row["error"]) for row in rows]
    assert result.error.iloc[7] == ("the analysis pupil is larger than the measured pupil: "
                                    "measured_pupil 5 mm, pupil 6 mm")


def test_zernike_frames_by_pupil_column_in_nolls_order_and_their_errors():
    ansi = pandas.read_csv(GOLDEN / "export.csv")
    noll = pandas.read_csv(GOLDEN / "export_noll.csv")
    ansi["pupil_diameter"] = noll["pupil_diameter"] = [5.0, 4.5, 6.0, 5.0, 4.0]
    mapped = {"measured_pupil_diameter": "Pupil_mm"}
    expected = talvore.evaluate_frame(ansi, light=1, columns=mapped)
    got = talvore.evaluate_frame(noll, light=1, columns=mapped, order="noll")
    assert got.index.equals(noll.index)
    for key in ["c40", "hoa", *talvore.KEYS]:
        assert same_floats(got[key], expected[key]), key
    assert got.error.tolist() == [""] * 5
    # One pupil of pupil= keeps the frame's index; an empty coefficient and
    # an empty measured pupil filled by measured_pupil= cost only their rows.
    holes = ansi.drop(columns="pupil_diameter")
    holes.loc[1, "Z12"] = math.nan
    holes.loc[2, "Pupil_mm"] = math.nan
    one = talvore.evaluate_frame(holes, light=1, columns=mapped, pupil=5, measured_pupil=6.5)
    assert one.index.equals(holes.index)
    assert one.error.tolist()[:3] == ["", "Z12 is empty", ""]
    assert np.isnan(one.max_mt_8.iloc[1]) and not np.isnan(one.max_mt_8.iloc[2])
    for kwargs, message in [
        # The settings named as this function's parameters.
        ({}, "no column measured_pupil_diameter (and no measured_pupil=)"),
        ({"columns": mapped}, "no column pupil_diameter (and no pupil=)"),
        ({"columns": mapped, "pupil": 5, "order": "osa"}, "order must be 'ansi' or 'noll'"),
        ({"columns": mapped, "pupil": [[5]]}, "pupil takes one pupil diameter or a list"),
    ]:
        with pytest.raises(ValueError) as raised:
            talvore.evaluate_frame(holes, light=1, **kwargs)
        assert message in str(raised.value)
