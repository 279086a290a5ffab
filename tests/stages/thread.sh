#!/usr/bin/env bash
# ThreadSanitizer over the batch tool, whose rows are computed on worker
# threads: builds talvore-batch and its tests with it (preset thread) and
# runs the batch tests, unit and golden cases alike; then the same over the
# Python module's evaluate_frame, whose rows are computed on threads too. A
# data race is a report, and a report fails its test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <thread>\nint main() { std::thread([] {}).join(); }\n' >"$probe/probe.cc"
if ! "${CXX:-c++}" -fsanitize=thread "$probe/probe.cc" -o "$probe/probe" 2>/dev/null ||
   ! "$probe/probe"; then
  echo "missing: the thread sanitizer runtime"
  exit 77
fi

export TSAN_OPTIONS=halt_on_error=1:exitcode=66
cmake --workflow --preset thread

# evaluate_frame's worker threads, in the Python module: the module built
# with ThreadSanitizer and loaded into Debian's python3 with the sanitizer's
# runtime preloaded, running the frame's tests (tables of several blocks).
python=/usr/bin/python3
if ! "$python" -c 'import numpy, pandas, pytest' 2>/dev/null; then
  echo "the Python module's threads: skipped (numpy, pandas or pytest missing for $python)"
  exit 0
fi
runtime=$(readlink -f "$("${CXX:-c++}" -print-file-name=libtsan.so)")
cmake --preset thread -B build/thread-python -DTALVORE_PYTHON=ON -DTALVORE_BUILD_TESTS=OFF \
  -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build build/thread-python
LD_PRELOAD="$runtime" PYTHONPATH="$PWD/build/thread-python/python" \
  "$python" -m pytest -q -p no:cacheprovider python/tests/test_frame.py
