#!/usr/bin/env python3
"""talvore-batch on inputs that are hard to read: an over-long record, which
costs only its own row in bounded memory, and UTF-16 exports.

    inputs_test.py PROGRAM
"""
import csv
import io
import os
import subprocess
import sys
import tempfile

HEADER = "id,c40,hoa,pupil_diameter,light,note"
ROWS = ["a,0.1,0.3,5,white,first", "b,0.05,0.2,4.5,2,second", "c,-0.1,0.3,4,1,third"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(program, stdin_bytes=None, path=None):
    """Runs the program on a file (the peak memory is then its own) and
    returns (status, stdout, stderr, peak KiB)."""
    with tempfile.TemporaryDirectory() as folder:
        if path is None:
            path = os.path.join(folder, "in.csv")
            with open(path, "wb") as handle:
                handle.write(stdin_bytes)
        process = subprocess.Popen([program, path], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=folder)
        out, err = process.communicate(timeout=120)
        _, status, usage = os.wait4(process.pid, 0) if process.returncode is None else (
            0, 0, None)
        peak = usage.ru_maxrss if usage else 0
        return process.returncode, out, err.decode(), peak


def overlong_record(program):
    # Several MiB in a well-formed quoted notes cell, with quotes, commas and
    # line ends in it, between two good records.
    notes = '"' + ('word, "quoted"" ""\r\n' * 400000) + '"'
    table = "\n".join([HEADER, ROWS[0], "long,0.1,0.3,5,white," + notes, ROWS[1]]) + "\n"
    process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    out, err = process.communicate(table.encode(), timeout=120)
    _, _, usage = os.wait4(process.pid, 0) if process.returncode is None else (0, 0, None)
    rows = list(csv.reader(io.StringIO(out.decode())))
    check(process.returncode == 1, f"over-long record: exit status {process.returncode}")
    check(len(rows) == 4, f"over-long record: {len(rows)} output rows with the header")
    if len(rows) == 4:
        header = rows[0]
        error = header.index("error")
        check([r[0] for r in rows[1:]] == ["a", "long", "b"], "over-long record: row order")
        check(rows[1][error] == "" and rows[3][error] == "", "over-long record: good rows kept")
        check(rows[2][error] == "the record is longer than 1048576 bytes; cells cut: note",
              f"over-long record: error {rows[2][error]!r}")
        check(rows[2][header.index("c40")] == "0.1", "over-long record: kept cells")
        check(rows[3][header.index("alpha")] != "", "over-long record: next row computed")
    check(err.decode() == "<stdin>:3:1: the record is longer than 1048576 bytes; cells cut: note\n",
          f"over-long record: stderr {err.decode()!r}")


def overlong_memory(program):
    # The memory does not follow the record's length: 64 MiB in one cell.
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "long.csv")
        with open(path, "wb") as handle:
            handle.write((HEADER + "\n" + ROWS[0] + "\nlong,0.1,0.3,5,white,\"").encode())
            chunk = b"x" * (1 << 20)
            for _ in range(64):
                handle.write(chunk)
            handle.write(("\"\n" + ROWS[1] + "\n").encode())
        process = subprocess.Popen([program, path], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        check(code == 1, f"64 MiB cell: exit status {code}")
        check(usage.ru_maxrss < 16 * 1024, f"64 MiB cell: peak memory {usage.ru_maxrss} KiB")


def values(out, delimiter):
    text = out.decode()
    return [row for row in csv.reader(io.StringIO(text), delimiter=delimiter)]


def utf16_exports(program):
    comma = ("\r\n".join([HEADER] + ROWS) + "\r\n")
    reference = subprocess.run([program, "--output-dialect=csv"], input=comma.encode(),
                               capture_output=True)
    check(reference.returncode == 0, f"comma version: exit {reference.returncode}")
    tab = comma.replace(",", "\t")
    for name, encoded in (("UTF-16 LE", b"\xff\xfe" + tab.encode("utf-16-le")),
                          ("UTF-16 BE", b"\xfe\xff" + tab.encode("utf-16-be"))):
        got = subprocess.run([program, "--output-dialect=csv"], input=encoded,
                             capture_output=True)
        check(got.returncode == 0, f"{name}: exit status {got.returncode} {got.stderr!r}")
        check(got.stdout == reference.stdout, f"{name}: values differ from the comma version")
        plain = subprocess.run([program], input=encoded, capture_output=True)
        check(values(plain.stdout, "\t") == values(reference.stdout, ","),
              f"{name}: tab output differs from the comma version")
    # Accented names come out as UTF-8.
    accented = (HEADER + "\r\n" + "é,0.1,0.3,5,white,Zoë\r\n").replace(",", "\t")
    got = subprocess.run([program], input=b"\xff\xfe" + accented.encode("utf-16-le"),
                         capture_output=True)
    check(got.stdout.startswith("id\tc40".encode()) and "\r\né\t".encode() not in got.stdout
          and "\né\t0.1\t0.3\t5\twhite\tZoë\t".encode() in got.stdout,
          f"accented UTF-16: {got.stdout[:200]!r}")


def utf16_faults(program):
    good = (HEADER + "\r\n" + ROWS[0] + "\r\n").encode("utf-16-le")
    cases = [
        ("odd byte count", b"\xff\xfe" + good + b"1",
         f"<stdin>: byte {2 + len(good)}: the input ends in the middle of a UTF-16 code unit "
         "(an odd number of bytes)\n"),
        ("no byte-order mark", good,
         "<stdin>: byte 0: the input looks like UTF-16 without a byte-order mark (save it as "
         "UTF-8, or as UTF-16 with one)\n"),
    ]
    for name, data, message in cases:
        got = subprocess.run([program], input=data, capture_output=True)
        check(got.returncode == 2, f"{name}: exit status {got.returncode}")
        check(got.stderr.decode() == message, f"{name}: stderr {got.stderr!r}")


def main():
    program = sys.argv[1]
    overlong_record(program)
    overlong_memory(program)
    utf16_exports(program)
    utf16_faults(program)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
