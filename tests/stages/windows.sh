#!/usr/bin/env bash
# Windows executables: cross-compiles everything with mingw-w64 and runs the
# unit tests and every transcript test under Wine, comparing the exact bytes
# (CR LF line ends on standard output) and the exit status.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash

for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot; do
  command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 77; }
done
[ -d /usr/src/googletest ] || { echo "missing: /usr/src/googletest"; exit 77; }

# The same settings as the emulator line of the toolchain file.
build=build/windows
mkdir -p "$build/wine-prefix"
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe,winedbg.exe=d"

# One persistent server for the whole stage, started with no pipe among its
# descriptors: a server that inherited a test's standard error would keep
# that pipe open, and the test's capture would wait for it to close.
stop_server() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_server EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >"$build/wineboot.log" 2>&1

cmake --workflow --preset windows
