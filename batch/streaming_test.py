#!/usr/bin/env python3
"""The batch tool streams: its peak memory does not grow with the rows.

Runs the program under GNU time on generated tables piped into standard
input, a smaller one and one of a million rows (a tenth of them rejected), on
one thread and on four, and compares the peak resident sizes. Anything that
kept a little per row (an index, a list of rejected lines) would show as
megabytes.

    streaming_test.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import threading

TIME = "/usr/bin/time"  # GNU time, for the peak memory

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
    """The peak resident size of a run, as GNU time tells it (a child forked
    from Python would count Python's own pages too)."""
    with tempfile.NamedTemporaryFile() as report:
        process = subprocess.Popen([TIME, "-f", "%M", "-o", report.name, program,
                                    f"--jobs={jobs}"], stdin=subprocess.PIPE,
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
        if process.wait() != 1:  # some rows are rejected
            sys.exit(f"exit status {process.returncode} for {blocks} blocks")
        peak = int(open(report.name).read().split()[-1])
    if out_bytes[0] < blocks * 1000 * 200:
        sys.exit(f"only {out_bytes[0]} bytes of output for {blocks} blocks")
    return peak


def main():
    program = sys.argv[1]
    if not os.path.exists(TIME):
        print("missing: GNU time")
        return 77
    # On one thread from ten thousand rows on; on four, whose chunks in
    # flight reach their full size within three hundred thousand, from there.
    for jobs, small_blocks in ((1, 10), (4, 300)):
        small = peak_kib(program, small_blocks, jobs)
        large = peak_kib(program, 1000, jobs)
        print(f"peak resident size on {jobs} jobs: {small} KiB for {small_blocks * 1000} rows, "
              f"{large} KiB for 1000000 rows")
        # A million rows would leave 4 MiB behind at only four bytes a row.
        if large > small + 2048:
            sys.exit(f"on {jobs} jobs the peak memory grows with the number of rows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
