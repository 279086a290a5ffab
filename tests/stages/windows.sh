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
mkdir -p "$build/wine-prefix"
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all,err+virtual
export WINEDLLOVERRIDES="winemenubuilder.exe,winedbg.exe=d"
boot_failed() { echo "wineboot $1 failed:"; cat "$build/wineboot.log"; exit 1; }

# The prefix is made (on its first boot) or brought up to date, and the boot
# allowed to finish with its server, before the tests' server starts: so no
# test meets a prefix that is still being written.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
setarch -R wineboot -u </dev/null >"$build/wineboot.log" 2>&1 || boot_failed -u
wineserver -w

# One persistent server for the whole stage, started with no pipe among its
# descriptors: a server that inherited a test's standard error would keep
# that pipe open, and the test's capture would wait for it to close. The
# first instance's services are started before the first test.
stop_server() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_server EXIT
setarch -R wineserver -p </dev/null >/dev/null 2>&1
setarch -R wineboot -i </dev/null >>"$build/wineboot.log" 2>&1 || boot_failed -i

# Wine must start a program before any test runs: a failure here is Wine's
# or the prefix's, and is told as such, not as some test's.
started=$(setarch -R wine cmd /c echo started </dev/null 2>&1 | tr -d '\r')
if [ "$started" != started ]; then
  echo "Wine cannot start a program in $WINEPREFIX:"
  printf '%s\n' "$started"
  cat "$build/wineboot.log"
  exit 1
fi

cmake --workflow --preset windows
