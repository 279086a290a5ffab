#!/usr/bin/env bash
# Windows executables: cross-compiles everything with mingw-w64 and runs the
# unit tests and every transcript test under Wine, comparing the exact bytes
# (CR LF line ends on standard output) and the exit status.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash

for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot setarch; do
  command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 77; }
done
[ -d /usr/src/googletest ] || { echo "missing: /usr/src/googletest"; exit 77; }

# The same settings as the emulator line of the toolchain file, which says
# why Wine runs under setarch -R.
build=build/windows
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all,err+virtual
export WINEDLLOVERRIDES="winemenubuilder.exe,winedbg.exe=d"
source tests/wine.bash
trap stop_wine EXIT
start_wine "$build/wineboot.log"

cmake --workflow --preset windows
