#!/usr/bin/env python3
"""Times a whole scripted session of talvore and counts its system calls.

The session is PASSES passes of the worked example (c(4,0) 0.1, HOA 0.3,
pupil 5 mm, white light, two ENTERs, again), then exit; standard output goes
to /dev/null. It reports the passes per second, and, where strace is
installed, the system calls per pass (counted on a shorter session, since
tracing slows each call down by two orders of magnitude).

With --floor (the build's talvore_session_floor) it then sets sessions of
--floor-passes passes against the floor of one write call per line: the same
lines of a pass, written the same number of times by a program that does
nothing else. The two run in turn, ROUNDS times each; it reports the best of
each, in microseconds a pass and a write, and the ratio of the two bests,
which is what the program's own work costs on top of its write calls.

    bench/session.py PROGRAM [--passes 100000] [--traced-passes 1000]
                     [--floor FLOOR] [--floor-passes 20000] [--rounds 15]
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


def timed_run(command, passes):
    data = session(passes)
    started = time.perf_counter()
    result = subprocess.run(command, input=data, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit(f"the session ended with status {result.returncode}: {result.stderr!r}")
    return elapsed


def pass_lines(program):
    """The output bytes of one pass: the first pass of a session of two, as
    long as a session of two is longer than a session of one."""
    one, two = (subprocess.run([program], input=session(n), capture_output=True,
                               check=True).stdout for n in (1, 2))
    return two[:len(two) - len(one)]


def against_floor(program, floor, passes, rounds):
    """Best wall times of a session and of its floor, run in turn."""
    with tempfile.TemporaryDirectory() as folder:
        lines = os.path.join(folder, "pass")
        one_pass = pass_lines(program)
        with open(lines, "wb") as handle:
            handle.write(one_pass)
        writes = one_pass.count(b"\n")
        # The floor writes the session's own lines, pass after pass.
        floor_bytes, session_bytes = (
            subprocess.run(command, input=session(3), capture_output=True, check=True).stdout
            for command in ([floor, lines, "3"], [program]))
        if floor_bytes != one_pass * 3 or not session_bytes.startswith(floor_bytes):
            sys.exit("the floor does not write the lines of the session")
        commands = {"session": [program], "floor": [floor, lines, str(passes)]}
        best = {name: float("inf") for name in commands}
        for round_number in range(rounds):
            # Alternate which goes first, so that neither always follows the other.
            order = list(commands) if round_number % 2 == 0 else list(commands)[::-1]
            for name in order:
                best[name] = min(best[name], timed_run(commands[name], passes))
    return best, writes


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
    parser.add_argument("--floor")
    parser.add_argument("--floor-passes", type=int, default=20_000)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    elapsed = timed_run([args.program], args.passes)
    print(f"session of {args.passes} passes: {elapsed:.2f} s, "
          f"{args.passes / elapsed:,.0f} passes/s, "
          f"{elapsed / args.passes * 1e6:.1f} us per pass")

    if shutil.which("strace") is None:
        print("strace not installed: no system-call count")
        report_floor(args)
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
    report_floor(args)


def report_floor(args):
    if args.floor is None:
        return
    best, writes = against_floor(args.program, args.floor, args.floor_passes, args.rounds)
    per_pass = {name: seconds / args.floor_passes * 1e6 for name, seconds in best.items()}
    print(f"against the floor, best of {args.rounds} sessions of {args.floor_passes} passes each: "
          f"{per_pass['session']:.1f} us per pass, floor {per_pass['floor']:.1f} us "
          f"({per_pass['floor'] / writes:.2f} us per write), "
          f"ratio {best['session'] / best['floor']:.3f}")


if __name__ == "__main__":
    main()
