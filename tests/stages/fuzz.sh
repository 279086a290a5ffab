#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with Clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer (preset fuzz), and runs each target for a
# bounded time from its committed seed corpus: TALVORE_FUZZ_SECONDS, by
# default 30, or less where the cores are too few to run the targets in two
# rounds, so that the fuzzing takes about a minute (15 s each on 2 cores). Any finding fails the stage: a crash, a sanitizer report, a broken
# invariant of the target, a leak, or an input that runs longer than 10 s.
# Findings and the inputs each run discovered stay in the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash

build=${TALVORE_FUZZ_BUILD:-build/fuzz}
seconds=${TALVORE_FUZZ_SECONDS:-}

command -v clang++-14 >/dev/null || { echo "missing: clang++-14"; exit 77; }
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe/probe.cc"
if ! clang++-14 -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
     2>/dev/null; then
  echo "missing: the libFuzzer and sanitizer runtimes of Clang 14"
  exit 77
fi

cmake --preset fuzz -B "$build"
cmake --build "$build" --target fuzzers

# The build lists its targets, each with its binary and its seed corpus.
mapfile -t targets <"$build/fuzz/fuzz_targets.txt"

# Two cores are enough for two targets at a time; more cores run more.
jobs=$(nproc)
[ "$jobs" -gt ${#targets[@]} ] && jobs=${#targets[@]}
[ "$jobs" -lt 1 ] && jobs=1
if [ -z "$seconds" ]; then
  rounds=$(((${#targets[@]} + jobs - 1) / jobs))
  seconds=$((rounds <= 2 ? 30 : 60 / rounds))
  [ "$seconds" -lt 10 ] && seconds=10
fi

runs="$build/fuzz-runs"
rm -rf "$runs"
fuzz_one() {
  local name binary corpus
  IFS=$'\t' read -r name binary corpus <<<"$1"
  local out="$runs/$name"
  mkdir -p "$out/found"
  # New inputs go to found/ and findings beside it; the committed corpus is
  # only read.
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/" \
       "$out/found" "$corpus" >"$out/log" 2>&1; then
    echo "$name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$out/log" || echo done)"
  else
    echo "$name: FINDING (log and input in $out)"
    tail -n 40 "$out/log"
    return 1
  fi
}

failed=0
running=0
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
