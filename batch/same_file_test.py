#!/usr/bin/env python3
"""talvore-batch refuses -o onto its own input, named or given as standard
input, without touching it: the same-file test of a platform that has no
inode numbers (Windows, through the volume serial number and file index).

    same_file_test.py [EMULATOR...] PROGRAM
"""
import os
import subprocess
import sys
import tempfile

TABLE = b"id,c40,hoa,pupil_diameter,light\nA,0.1,0.3,5,white\n"
REFUSAL = b"talvore-batch: eyes.csv: is the input; the output must go to another file\n"


def main():
    command = sys.argv[1:]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        table = os.path.join(folder, "eyes.csv")
        for name, args, stdin in (("by name", ["-o", "eyes.csv", "eyes.csv"], os.devnull),
                                  ("through standard input", ["-o", "eyes.csv"], table)):
            with open(table, "wb") as handle:
                handle.write(TABLE)
            with open(stdin, "rb") as source:
                done = subprocess.run(command + args, cwd=folder, stdin=source,
                                      capture_output=True, timeout=120)
            with open(table, "rb") as handle:
                kept = handle.read()
            if (done.returncode, done.stdout, done.stderr, kept) != (2, b"", REFUSAL, TABLE):
                failures.append(f"-o onto the input {name}: exit {done.returncode}, "
                                f"stdout {done.stdout[:80]!r}, stderr {done.stderr!r}, "
                                f"input now {kept[:80]!r}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
