#!/usr/bin/env python3
"""Checks that the DOS variant of a program writes the reference lines in DOS form.

    dos_correspondence.py --reference PROGRAM --dos PROGRAM TRANSCRIPT...

runs both programs on the input of each transcript and compares them line by
line: the DOS line ends are CR LF, a text line drops its first character (the
blank of carriage control), a value line drops the label's first blank, and
its field is the reference field in DOS form (no leading zero below 1,
"1#NAN" and "1#INF"). The transcripts chosen avoid the inputs on which the two
conventions read or round differently (NaN and infinity words, values above
the single range, exact half-way hundredths).
"""
import argparse
import re
import subprocess
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from run_transcript import decode_input_line, parse  # noqa: E402

LABEL = 41
FIELD = 5
NUMBER = re.compile(r"^ *(-?)(\d+)\.(\d\d)$")


def dos_field(field):
    if field == "  NaN":
        return "1#NAN"
    if field in (" +Inf", " -Inf"):
        return "1#INF"
    if field == "*****":
        return field
    match = NUMBER.match(field)
    if not match:
        raise ValueError(f"not a value field: {field!r}")
    sign, whole, cents = match.groups()
    whole = "" if whole == "0" else whole
    if sign and not whole and cents == "00":
        sign = ""  # the reference's negative zero; DOS shows it unsigned
    return f"{sign}{whole}.{cents}".rjust(FIELD)


def is_value_line(line):
    return len(line) == LABEL + FIELD and line.startswith(" ") and (
        NUMBER.match(line[LABEL:]) or line[LABEL:] in ("  NaN", " +Inf", " -Inf", "*****"))


def expected_dos_line(line):
    if is_value_line(line):
        return line[1:LABEL] + dos_field(line[LABEL:])
    return line[1:]


def run(program, stdin):
    done = subprocess.run([program], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return done.returncode, done.stdout, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reference", required=True)
    parser.add_argument("--dos", required=True)
    parser.add_argument("transcripts", nargs="+")
    args = parser.parse_args()

    failures = 0
    for path in args.transcripts:
        case = parse(path)
        stdin = b"".join(decode_input_line(l) for l in case["stdin"])
        ref_status, ref_out, ref_err = run(args.reference, stdin)
        dos_status, dos_out, dos_err = run(args.dos, stdin)
        problems = []
        if ref_status != 0 or dos_status != 0 or ref_err or dos_err:
            problems.append(f"statuses {ref_status}/{dos_status}, stderr {ref_err!r}/{dos_err!r}")
        ref_lines = ref_out.decode("latin-1").split("\n")
        dos_lines = dos_out.decode("latin-1").split("\r\n")
        if len(ref_lines) != len(dos_lines):
            problems.append(f"{len(ref_lines)} reference lines, {len(dos_lines)} DOS lines")
        for number, (ref, dos) in enumerate(zip(ref_lines, dos_lines), 1):
            if ref == "" and dos == "":
                continue  # after the last line end
            want = expected_dos_line(ref)
            if dos != want:
                problems.append(f"line {number}: reference {ref!r} gives {want!r}, DOS wrote {dos!r}")
                if len(problems) > 5:
                    break
        if problems:
            failures += 1
            print(f"{path}:")
            for problem in problems:
                print(f"  {problem}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
