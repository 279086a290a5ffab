#!/usr/bin/env python3
"""Fills in the expected sections of a transcript from a run of the program.

    record_transcript.py --transcript FILE -- PROGRAM

keeps the transcript's "@@ shows:", "@@ line-end" and stdin sections, runs
PROGRAM on that input and writes what it printed and its exit status back.
Every recorded transcript must then be read against the dialogue it shows
before it is committed: recording only saves the typing.
"""
import argparse
import subprocess
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from run_transcript import decode_input_line, parse  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--transcript", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    with open(args.transcript, "rb") as handle:
        head = [l for l in handle.read().decode("latin-1").split("\n")
                if l.startswith("@@ shows:")]
    with open(args.transcript, "rb") as handle:
        text = handle.read().decode("latin-1")
    if "@@ status" not in text:
        text = "@@ status 0\n" + text
        with open(args.transcript, "wb") as handle:
            handle.write(text.encode("latin-1"))
    case = parse(args.transcript)
    stdin = b"".join(decode_input_line(l) for l in case["stdin"])
    done = subprocess.run(args.command, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    line_end = b"\r\n" if case["crlf"] else b"\n"

    def lines(data):
        if data and not data.endswith(line_end):
            sys.exit(f"output does not end with a whole line: {data[-40:]!r}")
        return data.split(line_end)[:-1] if data else []

    out = head + [f"@@ status {done.returncode}"]
    if case["crlf"]:
        out.append("@@ line-end crlf")
    out.append("@@ stdin")
    out += case["stdin"]
    out.append("@@ stdout")
    out += [l.decode("latin-1") for l in lines(done.stdout)]
    if done.stderr:
        out.append("@@ stderr")
        out += [l.decode("latin-1") for l in lines(done.stderr)]
    with open(args.transcript, "wb") as handle:
        handle.write(("\n".join(out) + "\n").encode("latin-1"))


if __name__ == "__main__":
    main()
