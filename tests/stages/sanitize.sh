#!/usr/bin/env bash
# AddressSanitizer and UndefinedBehaviorSanitizer: builds the whole tree with
# both (preset sanitize) and runs the whole test suite under them, unit,
# transcript, fuzz-corpus and environment tests alike. Any sanitizer report
# fails its test: a report ends the program (no recovery), and the transcript
# tests compare standard error byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main() { return 0; }\n' >"$probe/probe.cc"
if ! "${CXX:-c++}" -fsanitize=address,undefined "$probe/probe.cc" -o "$probe/probe" 2>/dev/null ||
   ! "$probe/probe"; then
  echo "missing: the address and undefined-behaviour sanitizer runtimes"
  exit 77
fi

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake --workflow --preset sanitize
