#!/usr/bin/env python3
"""Runs talvore-batch on a golden case and compares its output byte for byte.

    run_golden.py [--jobs N] [--preload LIBRARY] [--into-file] DIR/NAME.case -- PROGRAM

The case file holds a line "status N", a line "args ARGUMENT..." (split as a
shell would, without expansions) and, optionally, a line "stdin FILE"; lines
starting with # are comments. The program runs in DIR (so that the messages
name input files as the case gives them) with those arguments and with
standard input from DIR/FILE or empty. Its standard output must equal
DIR/NAME.stdout and its standard error DIR/NAME.stderr (a missing file means
empty), and its exit status N. --jobs N adds --jobs=N to the arguments;
--preload runs the program with LIBRARY in LD_PRELOAD (the short reads).
--into-file sends standard output to a new file instead of a pipe, so
that a run on several threads writes its rows at their offsets; the file
must then hold the expected bytes.
"""
import argparse
import difflib
import os
import shlex
import subprocess
import sys
import tempfile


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


def read_case(path):
    fields = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, _, value = line.partition(" ")
            if key not in ("status", "stdin", "args") or key in fields:
                sys.exit(f"{path}: unexpected line {line!r}")
            fields[key] = value
    if "status" not in fields or "args" not in fields:
        sys.exit(f"{path}: a case needs a status line and an args line")
    return int(fields["status"]), fields.get("stdin"), shlex.split(fields["args"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs")
    parser.add_argument("--preload")
    parser.add_argument("--into-file", action="store_true")
    parser.add_argument("case")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    directory = os.path.dirname(os.path.abspath(args.case))
    name = os.path.splitext(os.path.basename(args.case))[0]
    status, stdin_file, arguments = read_case(args.case)
    stdin = b""
    if stdin_file:
        stdin = expected(os.path.join(directory, stdin_file))
    if args.jobs:
        arguments = ["--jobs=" + args.jobs] + arguments
    environment = dict(os.environ)
    if args.preload:
        environment["LD_PRELOAD"] = args.preload
    if args.into_file:
        with tempfile.TemporaryFile() as output:
            run = subprocess.run(args.command + arguments, input=stdin, stdout=output,
                                 stderr=subprocess.PIPE, cwd=directory, env=environment,
                                 timeout=60)
            output.seek(0)
            stdout = output.read()
    else:
        run = subprocess.run(args.command + arguments, input=stdin, capture_output=True,
                             cwd=directory, env=environment, timeout=60)
        stdout = run.stdout
    failed = False
    for what, got in (("stdout", stdout), ("stderr", run.stderr)):
        want = expected(os.path.join(directory, f"{name}.{what}"))
        if got != want:
            show_difference(what, want, got)
            failed = True
    if run.returncode & 0xFF != status:
        print(f"exit status {run.returncode}, expected {status}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
