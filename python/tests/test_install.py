"""The package as cmake --install puts it into a prefix's site-packages:
imported from there, with nothing of the build tree on the path."""

import os
import subprocess
import sys
from pathlib import Path

import pytest


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    build = os.environ.get("TALVORE_BUILD_DIR")
    if not build:
        pytest.skip("TALVORE_BUILD_DIR names no build tree")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([os.environ.get("TALVORE_CMAKE", "cmake"), "--install", build, "--prefix", str(prefix), "--component", "python"],
                   check=True, capture_output=True)
    return prefix, prefix / os.environ["TALVORE_PYTHON_INSTALL_DIR"]


def run(site, *args, cwd=None):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    return subprocess.run([sys.executable, *args], cwd=cwd, env=env, capture_output=True,
                          text=True, check=False)


def test_the_package_goes_into_the_prefixs_site_packages(installed):
    prefix, site = installed
    assert site.name == "site-packages" and site.parent.parent.name == "lib"
    names = sorted(p.name for p in (site / "talvore").iterdir())
    assert len(names) == 7 and names[0:2] == ["__init__.py", "__main__.py"]
    assert names[2].startswith("_talvore.") and names[2].endswith(".so")
    assert names[3:] == ["_talvore.pyi", "plot.py", "py.typed", "zernike.py"]


def test_the_installed_package_computes(installed):
    _, site = installed
    done = run(site, "-c", "import talvore; print(talvore.__file__); "
                           "print(float(talvore.evaluate(0.1, 0.3, 5, 'white').max_mt_8).hex())")
    assert done.returncode == 0, done.stderr
    path, value = done.stdout.split()
    assert Path(path).is_relative_to(site)
    assert value == "0x1.c8fa020000000p-2"  # 0.4462662


def test_the_installed_command_runs_the_batch_tools_table(installed):
    _, site = installed
    golden = Path(os.environ["TALVORE_SOURCE_DIR"]) / "batch" / "golden"
    done = run(site, "-m", "talvore", "evaluate", "eyes.csv", cwd=golden)
    assert done.returncode == 1
    assert done.stdout == (golden / "eyes_csv.stdout").read_text()
