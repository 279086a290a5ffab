"""talvore-batch --coefficients: the JSON lines hold the same tables as the
CSV form, field for field and number text for number text. (The CSV form is
read back against the library's own tables by coefficients_test.cc.)

Usage: coefficients_test.py [EMULATOR] TALVORE_BATCH
"""
import csv
import io
import json
import subprocess
import sys


def run(program, *args):
    done = subprocess.run([*program, *args], capture_output=True, timeout=60, check=False)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"{args}: status {done.returncode}, {done.stderr!r}")
    return done.stdout.decode("utf-8")


def main():
    program = sys.argv[1:]
    rows = list(csv.DictReader(io.StringIO(run(program, "--coefficients"), newline="")))
    objects = [json.loads(line, parse_float=str, parse_int=str)
               for line in run(program, "--coefficients=jsonl").splitlines()]
    if run(program, "--coefficients=csv") != run(program, "--coefficients"):
        sys.exit("--coefficients=csv differs from --coefficients")
    if len(rows) != 52 or len(objects) != 52:
        sys.exit(f"{len(rows)} CSV rows and {len(objects)} JSON lines, not 52 of each")
    for number, (row, obj) in enumerate(zip(rows, objects)):
        if list(obj) != list(row) or obj != row:
            sys.exit(f"row {number + 1}: CSV {row} but JSON {obj}")
        expected_number = str(number % 26 + 1)
        expected_light = "white" if number < 26 else "monochromatic"
        if (row["number"], row["light"]) != (expected_number, expected_light):
            sys.exit(f"row {number + 1}: {row['light']} {row['number']} out of order")
    print("coefficients: CSV and JSON lines agree on 52 rows")


if __name__ == "__main__":
    main()
