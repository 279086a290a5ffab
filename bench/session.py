#!/usr/bin/env python3
"""Times a whole scripted session of talvore and counts its system calls.

The session is PASSES passes of the worked example (c(4,0) 0.1, HOA 0.3,
pupil 5 mm, white light, two ENTERs, again), then exit; standard output goes
to /dev/null. It reports the passes per second, and, where strace is
installed, the system calls per pass (counted on a shorter session, since
tracing slows each call down by two orders of magnitude).

    bench/session.py PROGRAM [--passes 100000] [--traced-passes 1000]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PASS = b"0.1\n0.3\n5\n1\n\n\n"


def session(passes):
    return PASS + (b"1\n" + PASS) * (passes - 1) + b"2\n"


def timed_run(program, passes):
    data = session(passes)
    started = time.perf_counter()
    result = subprocess.run([program], input=data, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit(f"the session ended with status {result.returncode}: {result.stderr!r}")
    return elapsed


def traced_calls(program, passes):
    """System calls of a session by name, from strace's summary."""
    with tempfile.TemporaryDirectory() as folder:
        summary = os.path.join(folder, "summary")
        subprocess.run(["strace", "-c", "-o", summary, program], input=session(passes),
                       stdout=subprocess.DEVNULL, check=True)
        with open(summary) as handle:
            lines = handle.read().splitlines()
    calls = {}
    for line in lines:
        # % time  seconds  usecs/call  calls  [errors]  syscall
        fields = line.split()
        if len(fields) >= 5 and re.fullmatch(r"[\d.]+", fields[0]) and fields[-1] != "total":
            calls[fields[-1]] = int(fields[3])
    return calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("--passes", type=int, default=100_000)
    parser.add_argument("--traced-passes", type=int, default=1000)
    args = parser.parse_args()

    elapsed = timed_run(args.program, args.passes)
    print(f"session of {args.passes} passes: {elapsed:.2f} s, "
          f"{args.passes / elapsed:,.0f} passes/s, "
          f"{elapsed / args.passes * 1e6:.1f} us per pass")

    if shutil.which("strace") is None:
        print("strace not installed: no system-call count")
        return
    # Two sessions, so that the calls of program start and end cancel out.
    short = traced_calls(args.program, 1)
    long = traced_calls(args.program, args.traced_passes + 1)
    per_pass = {name: (long.get(name, 0) - short.get(name, 0)) / args.traced_passes
                for name in long}
    total = sum(per_pass.values())
    lines = [subprocess.run([args.program], input=session(n), capture_output=True,
                            check=True).stdout.count(b"\n") for n in (1, args.traced_passes + 1)]
    print(f"output lines per pass: {(lines[1] - lines[0]) / args.traced_passes:.2f}")
    print(f"system calls per pass: {total:.2f} "
          + ", ".join(f"{name} {count:.2f}" for name, count in sorted(per_pass.items())
                      if count))
    print(f"system calls at start and end: {sum(short.values()) - total:.0f}")


if __name__ == "__main__":
    main()
