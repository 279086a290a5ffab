#!/usr/bin/env python3
"""Runs one program on the input of a transcript and compares what it writes.

A transcript is a text file of sections, each opened by a line that starts
with "@@ ":

    @@ shows: what the case demonstrates (any number of such lines)
    @@ status 2
    @@ line-end crlf        (optional: the output sections end lines with CR LF)
    @@ stdin
    ...input lines...
    @@ stdout
    ...expected standard output...
    @@ stderr
    ...expected standard error (section may be left out when empty)...

Output sections are taken literally, each line ended by LF, or by CR LF under
"line-end crlf". The stdin section is decoded: "\\r" is a CR, "\\xHH" a byte,
"\\\\" a backslash, and a line ending in "\\c" has no line end after it.

With --windows the program is a Windows build: the expected standard output of
a reference transcript gets CR LF line ends (standard error keeps LF), and the
exit status is compared in its low 8 bits, as Wine reports it.
"""
import argparse
import difflib
import re
import subprocess
import sys


def decode_input_line(line):
    keep_end = True
    if line.endswith("\\c"):
        line, keep_end = line[:-2], False
    out = bytearray()
    i = 0
    while i < len(line):
        ch = line[i]
        if ch == "\\" and i + 1 < len(line):
            nxt = line[i + 1]
            if nxt == "r":
                out += b"\r"; i += 2; continue
            if nxt == "\\":
                out += b"\\"; i += 2; continue
            if nxt == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", line[i + 2:i + 4]):
                out.append(int(line[i + 2:i + 4], 16)); i += 4; continue
        out += ch.encode("latin-1")
        i += 1
    if keep_end:
        out += b"\n"
    return bytes(out)


def parse(path):
    with open(path, "rb") as handle:
        raw = handle.read().decode("latin-1")
    lines = raw.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    case = {"status": None, "crlf": False, "stdin": [], "stdout": [], "stderr": []}
    section = None
    for line in lines:
        if line.startswith("@@ "):
            head = line[3:].strip()
            if head.startswith("shows:"):
                continue
            if head.startswith("status "):
                case["status"] = int(head.split()[1])
            elif head == "line-end crlf":
                case["crlf"] = True
            elif head in ("stdin", "stdout", "stderr"):
                section = head
            else:
                sys.exit(f"{path}: unknown section line {line!r}")
            continue
        if section is None:
            sys.exit(f"{path}: text before the first section: {line!r}")
        case[section].append(line)
    if case["status"] is None:
        sys.exit(f"{path}: no '@@ status' line")
    return case


def expected_bytes(lines, line_end):
    return b"".join(line.encode("latin-1") + line_end for line in lines)


def show_difference(name, expected, actual):
    exp = [repr(l) for l in expected.splitlines(keepends=True)]
    act = [repr(l) for l in actual.splitlines(keepends=True)]
    diff = difflib.unified_diff(exp, act, f"expected {name}", f"actual {name}", lineterm="", n=2)
    print("\n".join(diff))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    case = parse(args.transcript)
    stdin = b"".join(decode_input_line(l) for l in case["stdin"])
    out_end = b"\r\n" if (case["crlf"] or args.windows) else b"\n"
    err_end = b"\r\n" if case["crlf"] else b"\n"
    want_out = expected_bytes(case["stdout"], out_end)
    want_err = expected_bytes(case["stderr"], err_end)
    want_status = case["status"]

    done = subprocess.run(args.command, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=args.timeout)
    status = done.returncode
    if args.windows:
        status &= 0xFF
        want_status &= 0xFF

    ok = True
    if done.stdout != want_out:
        ok = False
        print("standard output differs:")
        show_difference("stdout", want_out, done.stdout)
    if done.stderr != want_err:
        ok = False
        print("standard error differs:")
        show_difference("stderr", want_err, done.stderr)
    if status != want_status:
        ok = False
        print(f"exit status {status}, expected {want_status}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
