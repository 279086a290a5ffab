#!/usr/bin/env python3
"""Runs talvore-batch on a golden case and compares its output byte for byte.

    run_golden.py --directory DIR --case NAME --status N [--stdin FILE]
                  -- PROGRAM [ARGUMENT...]

The program runs in DIR (so that the messages name input files as the case
gives them), with standard input from DIR/FILE or empty. Its standard output
must equal DIR/NAME.stdout and its standard error DIR/NAME.stderr (a missing
file means empty), and its exit status N.
"""
import argparse
import difflib
import os
import subprocess
import sys


def expected(path):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as handle:
        return handle.read()


def show_difference(what, want, got):
    print(f"{what} differs:")
    lines = difflib.unified_diff(
        want.decode("latin-1").splitlines(True), got.decode("latin-1").splitlines(True),
        "expected", "actual")
    sys.stdout.writelines(repr(line)[1:-1] + "\n" for line in lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--directory", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--status", type=int, required=True)
    parser.add_argument("--stdin")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    stdin = b""
    if args.stdin:
        stdin = expected(os.path.join(args.directory, args.stdin))
    run = subprocess.run(args.command, input=stdin, capture_output=True, cwd=args.directory,
                         timeout=60)
    failed = False
    for what, got in (("stdout", run.stdout), ("stderr", run.stderr)):
        want = expected(os.path.join(args.directory, f"{args.case}.{what}"))
        if got != want:
            show_difference(what, want, got)
            failed = True
    if run.returncode & 0xFF != args.status:
        print(f"exit status {run.returncode}, expected {args.status}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
