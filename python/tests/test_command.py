"""python3 -m talvore evaluate and plot on small tables: evaluate writes
talvore-batch's bytes (its golden cases), plot the figure of the rows that
pass the checks."""

import csv
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("matplotlib")

import talvore  # noqa: E402
import talvore.__main__ as command  # noqa: E402
import talvore.plot  # noqa: E402
from png import png_size  # noqa: E402

GOLDEN = Path(os.environ.get("TALVORE_SOURCE_DIR", Path(__file__).parents[2])) / "batch" / "golden"


def run(args, cwd, stdin=None):
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        return subprocess.run([sys.executable, "-m", "talvore", *args], cwd=cwd, stdin=source,
                              capture_output=True, check=False)


def golden(name):
    path = GOLDEN / name
    return path.read_bytes() if path.exists() else b""


def golden_cases():
    """talvore-batch's golden cases, one golden/NAME.case each:
    (name, exit status, the file on standard input or -, the arguments)."""
    cases = []
    for path in sorted(GOLDEN.glob("*.case")):
        fields = dict(line.partition(" ")[::2] for line in path.read_text().splitlines()
                      if line and not line.startswith("#"))
        cases.append(pytest.param(path.stem, int(fields["status"]), fields.get("stdin", "-"),
                                  shlex.split(fields["args"]), id=path.stem))
    assert cases, f"no golden cases in {GOLDEN}"
    return cases


def as_evaluate(text):
    """The batch tool's own messages as python3 -m talvore evaluate words them."""
    return text.replace(b"talvore-batch: ", b"talvore evaluate: ").replace(
        b"Try 'talvore-batch --help'", b"Try 'python3 -m talvore evaluate --help'")


@pytest.mark.parametrize("case, status, stdin, args", golden_cases())
def test_evaluate_writes_what_talvore_batch_writes(case, status, stdin, args):
    done = run(["evaluate", *args], GOLDEN, GOLDEN / stdin if stdin != "-" else None)
    assert (done.stdout, done.stderr, done.returncode) == \
        (golden(f"{case}.stdout"), as_evaluate(golden(f"{case}.stderr")), status)


def test_evaluate_writes_the_output_file_when_the_run_ends(tmp_path):
    output = tmp_path / "results.csv"
    output.write_text("the old results\n")
    done = run(["evaluate", "-o", str(output), "eyes.csv"], GOLDEN)
    assert (done.stdout, done.returncode) == (b"", 1)
    assert output.read_bytes() == golden("eyes_csv.stdout")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["results.csv"]
    # A run that fails leaves the old file as it was.
    output.write_text("the old results\n")
    done = run(["evaluate", "-o", str(output), "no_light.csv"], GOLDEN)
    assert done.returncode == 2 and output.read_text() == "the old results\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["results.csv"]


def test_evaluate_writes_through_a_link_and_keeps_the_files_mode(tmp_path):
    # The batch tool's own rules: the file at the link's end is replaced,
    # the link stays, the file keeps its mode.
    target = tmp_path / "results.csv"
    target.write_text("the old results\n")
    target.chmod(0o640)
    (tmp_path / "link.csv").symlink_to("results.csv")
    done = run(["evaluate", "-o", str(tmp_path / "link.csv"), "eyes.csv"], GOLDEN)
    assert (done.stdout, done.returncode) == (b"", 1)
    assert (tmp_path / "link.csv").is_symlink() and target.read_bytes() == golden("eyes_csv.stdout")
    assert target.stat().st_mode & 0o7777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.csv", "results.csv"]


def test_evaluate_help_is_the_batch_tools():
    done = run(["evaluate", "--help"], GOLDEN)
    assert done.returncode == 0 and done.stdout.startswith(b"Usage: talvore-batch [OPTION]")


@pytest.mark.parametrize("args, stdin", [
    (["-o", "eyes.csv", "eyes.csv"], None),
    (["--output=eyes.csv"], "eyes.csv"),
], ids=["by name", "through standard input"])
def test_evaluate_refuses_to_write_onto_its_input(tmp_path, args, stdin):
    table = tmp_path / "eyes.csv"
    table.write_bytes(golden("eyes.csv"))
    done = run(["evaluate", *args], tmp_path, tmp_path / stdin if stdin else None)
    assert (done.stdout, done.stderr, done.returncode) == \
        (b"", b"talvore evaluate: eyes.csv: is the input; the output must go to another file\n", 2)
    assert table.read_bytes() == golden("eyes.csv")


@pytest.mark.parametrize("args, message", [
    (["evaluate", "-o", "/nonexistent/out.csv", "eyes.csv"],
     b"talvore evaluate: /nonexistent/out.csv: No such file or directory\n"),
    (["plot", "eyes.csv"], b"the following arguments are required: -o/--output"),
    (["plot", "eyes.csv", "-o", "x.png", "--light=red"],
     b"argument --light: not white, monochromatic, 1 or 2: 'red'"),
    (["plot", "absent.csv", "-o", "x.png"], b"talvore plot: absent.csv: No such file or directory\n"),
    (["transform", "eyes.csv"], b"invalid choice: 'transform'"),
])
def test_usage_errors_and_unreadable_tables_end_with_status_2(args, message):
    done = run(args, GOLDEN)
    assert done.returncode == 2 and done.stdout == b""
    assert message in done.stderr


TABLE = """id,c40,hoa,pupil_diameter,light
A,0.05,0.12,5,white
B,0.1,0.3,5,white
C,0.2,0.45,4.5,monochromatic
"""


@pytest.fixture
def drawn(monkeypatch):
    """What each plot call of the command was given."""
    calls = []
    for name in ("mtf", "focus"):
        original = getattr(talvore.plot, name)

        def record(result, ax=None, eye=None, labels=None, name=name, original=original):
            calls.append((name, result, labels))
            return original(result, ax=ax, eye=eye, labels=labels)
        monkeypatch.setattr(talvore.plot, name, record)
    return calls


@pytest.mark.parametrize("args, function, labels", [
    ([], "mtf", ["A", "B", "C"]),
    (["--eye", "B"], "mtf", ["B"]),
    (["--eye", "C", "--eye", "A"], "mtf", ["A", "C"]),
    (["--focus"], "focus", ["A", "B", "C"]),
])
def test_plot_draws_the_eyes_of_the_table(tmp_path, drawn, args, function, labels):
    table = tmp_path / "eyes.csv"
    table.write_text(TABLE)
    figure = tmp_path / "mtf.png"
    assert command.main(["plot", str(table), "-o", str(figure), *args]) == 0
    assert png_size(figure) == (960, 660)
    [(name, result, given)] = drawn
    assert (name, given) == (function, labels)
    # The batch tool's texts read back as the values evaluate computes.
    ids = [line.split(",")[0] for line in TABLE.splitlines()[1:]]
    rows = [ids.index(label) for label in labels]
    expected = talvore.evaluate([0.05, 0.1, 0.2], [0.12, 0.3, 0.45], [5, 5, 4.5], [1, 1, 2])
    for key in talvore.KEYS:
        assert result[key].tobytes() == expected[key][rows].tobytes(), key


@pytest.mark.parametrize("delimiter", [";", "\t"], ids=["semicolon", "tab"])
def test_plot_reads_decimal_commas_where_the_delimiter_is_not_a_comma(tmp_path, drawn, capfd,
                                                                      delimiter):
    table = tmp_path / "eyes.txt"
    table.write_text("\n".join(delimiter.join(row) for row in [
        ("id", "c40", "hoa", "pupil_diameter", "light"),
        ("A", "0,12", "0,28", "4,6", "white"),
        ("B", "0,14", "0,3", "4,8", "monochromatic"),
    ]) + "\n")
    assert command.main(["plot", str(table), "-o", str(tmp_path / "mtf.png")]) == 0
    assert capfd.readouterr().err == ""
    [(_, result, labels)] = drawn
    assert labels == ["A", "B"]
    expected = talvore.evaluate([0.12, 0.14], [0.28, 0.3], [4.6, 4.8], [1, 2])
    for key in talvore.KEYS:
        assert result[key].tobytes() == expected[key].tobytes(), key


def test_plot_leaves_out_rejected_rows_and_names_them(tmp_path, drawn, capfd):
    table = tmp_path / "eyes.csv"
    table.write_text("c40,hoa,pupil_diameter,light\n0.1,0.3,5,1\n0.4,0.3,5,1\n0.1,0.3,7,2\n"
                     "0,0.2,4,2\n")
    status = command.main(["plot", str(table), "-o", str(tmp_path / "mtf.svg")])
    assert status == 1
    assert capfd.readouterr().err == (f"{table}:3:1: c40 is greater than hoa\n"
                                      f"{table}:4:9: pupil_diameter is not between 4 and 6 mm\n")
    [(_, result, labels)] = drawn
    assert labels == ["row 1", "row 4"]
    assert (tmp_path / "mtf.svg").read_bytes().startswith(b"<?xml")


@pytest.mark.parametrize("table, args, message", [
    (TABLE, ["--eye", "D"], "no eye with the id D to plot"),
    ("c40,hoa,pupil_diameter,light\n0.1,0.3,5,1\n", ["--eye", "A"],
     "eyes.csv:1:1: no column id to name the eyes by"),
    (TABLE, ["--id-column", "name"], "eyes.csv:1:1: no column name to name the eyes by"),
    ("c40,hoa,pupil_diameter,light\n0.4,0.3,5,1\n", [], "no eye to plot"),
    ("c40,hoa,pupil_diameter\n0.1,0.3,5\n", [], "no column light (and no --light)"),
])
def test_plot_without_an_eye_to_draw_ends_with_status_2(tmp_path, capfd, table, args, message):
    path = tmp_path / "eyes.csv"
    path.write_text(table)
    figure = tmp_path / "mtf.png"
    assert command.main(["plot", str(path), "-o", str(figure), *args]) == 2
    assert message in capfd.readouterr().err
    assert not figure.exists()


def test_plot_names_the_eyes_by_the_column_asked_for(tmp_path, drawn):
    path = tmp_path / "eyes.csv"
    path.write_text("eye,id,c40,hoa,pupil_diameter,light\nright,1,0.1,0.3,5,1\n"
                    "left,2,0.4,0.3,5,1\nother,3,0.05,0.12,5,1\n")
    figure = str(tmp_path / "mtf.png")
    assert command.main(["plot", str(path), "-o", figure, "--id-column", "eye"]) == 1
    assert command.main(["plot", str(path), "-o", figure, "--id-column", "eye",
                         "--eye", "other"]) == 1
    assert command.main(["plot", str(path), "-o", figure]) == 1
    assert [labels for _, _, labels in drawn] == [["right", "other"], ["other"], ["1", "3"]]


def test_plot_reads_an_export_by_its_own_names(tmp_path, drawn, capfd):
    path = tmp_path / "export.csv"
    path.write_text("PatientID,Eye,SA,RMS,Pupil,Light\nP01,OD,0.1,0.3,5,white\n"
                    "P02,OS,0.4,0.3,5,white\nP03,OD,0.05,0.12,4.5,monochromatic\n")
    figure = str(tmp_path / "mtf.png")
    mapped = ["--column", "id=PatientID", "--column=c40=SA", "--column", "hoa=RMS",
              "--column", "pupil_diameter=Pupil", "--column", "light=Light"]
    assert command.main(["plot", str(path), "-o", figure, *mapped]) == 1
    assert capfd.readouterr().err == f"{path}:3:8: c40 is greater than hoa\n"
    [(_, result, labels)] = drawn
    assert labels == ["P01", "P03"]
    expected = talvore.evaluate([0.1, 0.05], [0.3, 0.12], [5, 4.5], [1, 2])
    assert result.max_mt_8.tobytes() == expected.max_mt_8.tobytes()
    # The batch tool's usage errors, and its message for a mapped name the
    # table lacks.
    for args, message in [
        (["--column", "id=PatientID", "--column", "id=Eye"],
         "--column id=PatientID and --column id=Eye map id twice"),
        (["--column", "id=Patient"], "--column id=Patient: no column Patient"),
        (["--column", "id=Eye", "--id-column", "PatientID"],
         "--id-column PatientID and --column id=Eye both name the id column"),
    ]:
        assert command.main(["plot", str(path), "-o", figure, *mapped[2:], *args]) == 2
        assert message in capfd.readouterr().err


def test_version_is_the_projects():
    cmake = (GOLDEN.parents[1] / "CMakeLists.txt").read_text()
    version = re.search(r"project\(talvore VERSION ([0-9.]+)", cmake).group(1)
    assert talvore.__version__ == version
    done = run(["--version"], GOLDEN)
    assert (done.stdout, done.stderr, done.returncode) == (f"talvore {version}\n".encode(), b"", 0)


def test_plot_takes_the_light_of_rows_without_one_from_the_option(tmp_path, drawn):
    path = tmp_path / "eyes.csv"
    path.write_text("c40,hoa,pupil_diameter\n0.1,0.3,5\n")
    assert command.main(["plot", str(path), "-o", str(tmp_path / "mtf.png"),
                         "--light", "monochromatic"]) == 0
    [(_, result, _)] = drawn
    assert result.max_mt_8.tolist() == [np.float32(talvore.evaluate(0.1, 0.3, 5, 2).max_mt_8)]


def test_plot_reads_a_zernike_export_with_the_batch_tools_options(tmp_path, drawn, capfd):
    # talvore-batch's export_columns case drawn: each eye at each pupil of
    # --pupil, the eye measured over 5 mm refused at 6 alone, in the batch
    # tool's words.
    figure = str(tmp_path / "mtf.png")
    args = ["--light=white", "--pupil", "5,6", "--column", "measured_pupil_diameter=Pupil_mm",
            "--column", "id=PatientID"]
    assert command.main(["plot", str(GOLDEN / "export.csv"), "-o", figure, *args]) == 1
    assert capfd.readouterr().err == golden("export_columns.stderr").decode().replace(
        "export.csv", str(GOLDEN / "export.csv"))
    with open(GOLDEN / "export_columns.stdout", newline="", encoding="utf-8") as handle:
        rows = [row for row in csv.DictReader(handle) if not row["error"]]
    [(_, result, labels)] = drawn
    assert labels == [f"{row['PatientID']}, {row['pupil_diameter']} mm" for row in rows]
    for key in ("max_mt_8", "focus_max_mt_8"):
        assert result[key].tobytes() == np.array([row[key] for row in rows],
                                                 np.float32).tobytes(), key
    # The same eyes in Noll's order at one pupil: named by the eye alone.
    noll = [*args[:2], "5", *args[3:], "--zernike-order", "noll", "--eye", "P03"]
    assert command.main(["plot", str(GOLDEN / "export_noll.csv"), "-o", figure, *noll]) == 0
    [(_, at_five, labels)] = drawn[1:]
    assert labels == ["P03"]
    [p03] = [i for i, row in enumerate(rows) if row["PatientID"] == "P03"]
    assert at_five.max_mt_8.tobytes() == result.max_mt_8[p03:p03 + 1].tobytes()
    # --measured-pupil stands in for the column: every eye then passes at 6.
    assert command.main(["plot", str(GOLDEN / "export.csv"), "-o", figure, "--light=1",
                         "--pupil=6", "--measured-pupil=6.5", "--column=id=PatientID"]) == 0
    assert len(drawn[2][2]) == len(rows) // 2 + 1


@pytest.mark.parametrize("args, message", [
    (["--pupil=5"], "1:1: no column measured_pupil_diameter (and no --measured-pupil): the "
     "coefficients' pupil is needed\n"),
    (["--measured-pupil=6.5"], "1:1: no column pupil_diameter (and no --pupil): the analysis "
     "pupil is needed\n"),
    (["--pupil=7", "--measured-pupil=6.5"], "--pupil: 7 mm is outside 4 to 6 mm\n"),
    (["--pupil=5", "--measured-pupil=6.5", "--zernike-order=osa"],
     "--zernike-order is ansi or noll, not 'osa'\n"),
])
def test_plot_refuses_a_zernike_table_as_the_batch_tool_does(tmp_path, capfd, args, message):
    figure = tmp_path / "mtf.png"
    assert command.main(["plot", str(GOLDEN / "export.csv"), "-o", str(figure), "--light=1",
                         *args]) == 2
    assert capfd.readouterr().err.endswith(message)
    assert not figure.exists()
