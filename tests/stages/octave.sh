#!/usr/bin/env bash
# The Octave package: its test files (CTest label octave) in the reference
# build, which builds the package whenever mkoctfile is found. This stage
# makes sure that the package was built and that every one of its tests ran
# and passed, the example's figure included; it is skipped only when the
# packages are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash

build=${TALVORE_OCTAVE_BUILD:-build/default}

for tool in octave mkoctfile gnuplot; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (tests/stages/octave.packages)"; exit 77; }
done
[ -d /usr/share/fonts/opentype/freefont ] ||
  { echo "missing: the fonts of fonts-freefont-otf"; exit 77; }

cmake --preset default -B "$build" >/dev/null
if [ "$(sed -n 's/^TALVORE_OCTAVE:[A-Z]*=//p' "$build/CMakeCache.txt")" != ON ]; then
  echo "$build has no Octave package although mkoctfile is there"
  exit 1
fi
cmake --build "$build"
TALVORE_REQUIRE_ALL_TESTS=1 \
  ctest --test-dir "$build" --label-regex '^octave$' --output-on-failure --no-tests=error -j "$(nproc)"
