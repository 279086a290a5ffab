#!/usr/bin/env bash
# ThreadSanitizer over the batch tool, whose rows are computed on worker
# threads: builds talvore-batch and its tests with it (preset thread) and
# runs the batch tests, unit and golden cases alike. A data race is a report,
# and a report fails its test.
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
