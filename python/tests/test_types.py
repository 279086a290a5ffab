"""The package's types: mypy --strict passes on the examples and on the
package itself, with the extension's stub, and finds a wrong use of either."""

import os
from pathlib import Path

import pytest

api = pytest.importorskip("mypy.api")

SOURCE = Path(os.environ.get("TALVORE_SOURCE_DIR", Path(__file__).parents[2]))
BUILD = os.environ.get("TALVORE_BUILD_DIR")


def mypy(tmp_path_factory, *paths):
    if not BUILD:
        pytest.skip("TALVORE_BUILD_DIR names no build tree")
    package = Path(BUILD) / "python" / "talvore"
    assert (package / "py.typed").exists() and (package / "_talvore.pyi").exists()
    cache = tmp_path_factory.getbasetemp() / "mypy-cache"
    os.environ["MYPYPATH"] = str(package.parent)
    stdout, stderr, status = api.run(
        ["--strict", "--config-file", str(SOURCE / "pyproject.toml"), "--cache-dir", str(cache),
         "--no-error-summary", *map(str, paths)])
    return status, stdout + stderr


def test_the_examples_and_the_package_pass_mypy_strict(tmp_path_factory):
    status, output = mypy(tmp_path_factory, SOURCE / "examples", Path(BUILD) / "python" / "talvore")
    assert (status, output) == (0, "")


def test_mypy_finds_a_wrong_use_of_the_package_and_of_the_extension(tmp_path_factory):
    wrong = tmp_path_factory.mktemp("wrong") / "wrong.py"
    wrong.write_text(
        "import numpy as np\n"
        "import talvore\n"
        "from talvore import _talvore\n"
        "r = talvore.evaluate(0.1, 0.3, 5, 'white')\n"
        "n: int = r.shape\n"
        "v: str = talvore.__version__ + 1\n"
        "rows: str = _talvore.evaluate(np.zeros(1, np.float32), np.zeros(1, np.float32),\n"
        "                              np.zeros(1, np.float32), np.ones(1, np.uint8))\n"
        "talvore.evaluate_frame(r, sd='yes')\n")
    status, output = mypy(tmp_path_factory, wrong)
    assert status == 1
    lines = sorted({line.split(":")[1] for line in output.splitlines() if ": error:" in line})
    assert lines == ["5", "6", "7", "9"], output


def test_help_shows_the_parameters_as_written_and_dir_only_the_packages_names():
    import inspect

    import talvore
    signature = str(inspect.signature(talvore.evaluate))
    assert signature == ("(c40: 'ArrayLike', hoa: 'ArrayLike', pupil_diameter: 'ArrayLike', "
                         "light: 'Light') -> 'Result'")
    assert "ArrayLike" in str(inspect.signature(talvore.from_zernike))
    names = dir(talvore)
    assert set(talvore.__all__) <= set(names)
    for helper in ("Any", "Optional", "Union", "np", "npt", "sys", "dataclass", "TYPE_CHECKING"):
        assert helper not in names, helper
