#!/usr/bin/env python3
"""The batch tool streams: its peak memory does not grow with the rows.

Runs the program, on one thread and on four, on generated tables piped into standard input, a small
one and one a hundred times larger (a million rows, a tenth of them
rejected), and compares the peak resident sizes. Anything that kept a little
per row (an index, a list of rejected lines) would show as megabytes.

    streaming_test.py PROGRAM
"""
import os
import resource
import subprocess
import sys
import threading

# One block of rows: accepted rows of both light conditions, a tenth of them
# rejected, and one with non-finite results.
def row(i):
    if i % 10 == 0:
        return f"{i},0.5,0.3,5,1,rejected\n"
    if i == 55:
        return f"{i},-0.45,0.3,5,1,beyond hoa\n"
    return f"{i},{(i % 7) / 100:.2f},0.3{i % 10},{4 + (i % 21) / 10:.1f},{1 + i % 2},eye {i}\n"


BLOCK = "".join(row(i) for i in range(1, 1001)).encode()
HEADER = b"id,c40,hoa,pupil_diameter,light,note\n"


def peak_kib(program, blocks, jobs):
    process = subprocess.Popen([program, f"--jobs={jobs}"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out_bytes = [0]

    def drain():
        while True:
            chunk = process.stdout.read(1 << 16)
            if not chunk:
                return
            out_bytes[0] += len(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    process.stdin.write(HEADER)
    for _ in range(blocks):
        process.stdin.write(BLOCK)
    process.stdin.close()
    reader.join()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 1:  # some rows are rejected
        sys.exit(f"exit status {process.returncode} for {blocks} blocks")
    if out_bytes[0] < blocks * 1000 * 200:
        sys.exit(f"only {out_bytes[0]} bytes of output for {blocks} blocks")
    return usage.ru_maxrss  # KiB on Linux


def main():
    program = sys.argv[1]
    # On one thread, and on four, whose chunks in flight are already as many
    # as they get in the smaller table.
    for jobs in (1, 4):
        small = peak_kib(program, 10, jobs)
        large = peak_kib(program, 1000, jobs)
        print(f"peak resident size on {jobs} jobs: {small} KiB for 10000 rows, "
              f"{large} KiB for 1000000 rows")
        # A million rows would leave 4 MiB behind at only four bytes a row.
        if large > small + 2048:
            sys.exit(f"on {jobs} jobs the peak memory grows with the number of rows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
