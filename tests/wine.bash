# Sourced by the stages that run Windows programs under Wine (windows,
# release), with WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES set as the
# emulator line of cmake/mingw-w64-x86_64.cmake sets them (which says why
# Wine runs under setarch -R).
#
# start_wine LOG: the prefix is made (on its first boot) or brought up to
# date, and the boot allowed to finish with its server, before the stage's
# server starts, so that no program meets a prefix that is still being
# written. Then one persistent server for the whole stage, started with no
# pipe among its descriptors (a server that inherited a test's standard
# error would keep that pipe open, and the test's capture would wait for it
# to close), and the first instance's services. Last, Wine must start a
# program: a failure there is Wine's or the prefix's, and is told as such,
# not as some test's. The boot's messages go to LOG.
#
# stop_wine: ends the stage's server.
start_wine() {
  local log=$1 started
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  setarch -R wineboot -u </dev/null >"$log" 2>&1 ||
    { echo "wineboot -u failed:"; cat "$log"; return 1; }
  wineserver -w
  setarch -R wineserver -p </dev/null >/dev/null 2>&1
  setarch -R wineboot -i </dev/null >>"$log" 2>&1 ||
    { echo "wineboot -i failed:"; cat "$log"; return 1; }
  started=$(setarch -R wine cmd /c echo started </dev/null 2>&1 | tr -d '\r')
  if [ "$started" != started ]; then
    echo "Wine cannot start a program in $WINEPREFIX:"
    printf '%s\n' "$started"
    cat "$log"
    return 1
  fi
}

stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
