#!/usr/bin/env bash
# Builds the benchmarks in a release tree of their own (build/bench) and runs
# them: the micro benchmarks of the readers, the value field and the
# computations, then the timing of a whole session of talvore, alone and
# against the floor of one write call per line. Arguments are
# passed to the micro benchmarks (for example --benchmark_filter=read_number).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORE_BUILD_TESTS=OFF >/dev/null
if ! grep -q talvore_benchmarks "$build/build.ninja"; then
  echo "Google Benchmark is missing: apt-get install libbenchmark-dev" >&2
  exit 1
fi
cmake --build "$build" --target talvore_benchmarks talvore talvore_session_floor
"$build/bench/talvore_benchmarks" "$@"
python3 bench/session.py "$build/metrics/talvore" --floor "$build/bench/talvore_session_floor"
# talvore.evaluate against a C++ loop, when the tree has the Python package,
# and in Octave, when it has the Octave package.
if grep -q talvore_python_module "$build/build.ninja"; then
  cmake --build "$build" --target talvore_python_module talvore_evaluate_loop
  "$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")" \
    bench/python_evaluate.py "$build" --repetitions 15
  "$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")" \
    bench/python_frame.py "$build" --repetitions 7
fi
if grep -q talvore_octave_gateway "$build/build.ninja"; then
  cmake --build "$build" --target talvore_octave talvore_evaluate_loop
  octave --no-gui --no-window-system --norc --no-history --quiet \
    --eval "addpath('bench'); octave_evaluate('$build', 15)"
fi
