#!/usr/bin/env bash
# The Python package: the reference build builds it whenever pybind11 and
# numpy are found for its interpreter (Debian's python3 unless
# -DPython3_EXECUTABLE chose another), and its tests (the pytest files, CTest
# label python) run there with the others. This stage makes sure that the
# package is built where its needs are installed, so that its tests cannot
# drop out unseen; it is skipped only when the packages are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${TALVORE_PYTHON_BUILD:-build/default}

cmake --preset default -B "$build" >/dev/null
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
python=$(cache Python3_EXECUTABLE)
case "$(cache pybind11_DIR)" in
  "" | *NOTFOUND) echo "missing: pybind11 (Debian's pybind11-dev)"; exit 77 ;;
esac
for module in numpy pytest matplotlib; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "missing: the Python module $module for $python"
    exit 77
  fi
done
if [ "$(cache TALVORE_PYTHON)" != ON ]; then
  echo "$build has no Python package although pybind11, numpy, pytest and matplotlib are there"
  exit 1
fi
