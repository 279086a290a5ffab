#!/usr/bin/env bash
# The Python package as its users install it. The reference build has run
# its pytest files (CTest label python) already; this stage makes sure that
# the package was built there, then builds it with Debian's own tools as a
# user does: `python3 -m build --wheel` and `pip install .`, each into a
# fresh venv made with --system-site-packages, imported from outside the
# source tree, with its types. The wheel's venv then runs examples/eyes.ipynb
# and examples/zernike_export.ipynb top to bottom in a Jupyter kernel, as a
# notebook user would. Skipped only when the packages are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash
source=$PWD

build=${TALVORE_PYTHON_BUILD:-build/default}

cmake --preset default -B "$build" >/dev/null
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
python=$(cache Python3_EXECUTABLE)
case "$(cache pybind11_DIR)" in
  "" | *NOTFOUND) echo "missing: pybind11 (Debian's pybind11-dev)"; exit 77 ;;
esac
for module in numpy pytest matplotlib pandas setuptools pip venv build nbclient ipykernel mypy; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "missing: the Python module $module for $python"
    exit 77
  fi
done
if [ "$(cache TALVORE_PYTHON)" != ON ]; then
  echo "$build has no Python package although pybind11, numpy, pytest and matplotlib are there"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")

# The package imported from a folder of its own, with nothing of the source
# tree on the path: its types, its version and one value of the worked
# example.
check_import() {
  (cd "$work" && env -u PYTHONPATH "$1/bin/python" -c '
import pathlib, sys, talvore
assert "/site-packages/" in talvore.__file__, talvore.__file__
folder = pathlib.Path(talvore.__file__).parent
assert (folder / "py.typed").exists() and (folder / "_talvore.pyi").exists(), sorted(folder.iterdir())
assert talvore.__version__ == sys.argv[1], (talvore.__version__, sys.argv[1])
assert float(talvore.evaluate(0.1, 0.3, 5, "white").max_mt_8).hex() == "0x1.c8fa020000000p-2"
print(f"{sys.argv[2]}: talvore {talvore.__version__} from {talvore.__file__}")
' "$version" "$2")
}

echo "-- python3 -m build --wheel --no-isolation"
"$python" -m build --wheel --no-isolation --outdir "$work/dist" . >"$work/wheel.log" 2>&1 ||
  { cat "$work/wheel.log"; exit 1; }
wheel=("$work"/dist/talvore-"$version"-*.whl)
[ -e "${wheel[0]}" ] || { echo "no wheel of version $version in: $(ls "$work/dist")"; exit 1; }
"$python" -m venv --system-site-packages "$work/wheel"
"$work/wheel/bin/pip" install -q --no-index --no-deps "${wheel[0]}"
check_import "$work/wheel" "the wheel"

echo "-- pip install --no-build-isolation ."
"$python" -m venv --system-site-packages "$work/pip"
"$work/pip/bin/pip" install -q --no-index --no-build-isolation . >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; exit 1; }
check_import "$work/pip" "pip install ."

for notebook in eyes zernike_export; do
  echo "-- examples/$notebook.ipynb in a kernel of the wheel's venv"
  (cd "$work" && env -u PYTHONPATH MPLBACKEND=Agg "$work/wheel/bin/python" \
     "$source/python/tests/run_notebook.py" "$source/examples/$notebook.ipynb")
done

