#!/usr/bin/env python3
"""The kernel's buffered writes from several threads at once into one file
against as many files: GB/s of 768 KiB pwrite calls at disjoint offsets (the
size of a chunk's output in talvore-batch), best of three rounds.

    one_file_writes.py [--folder DIR] [--megabytes N] [--threads 1,8,15]

Each thread writes N/threads MB: into one shared file, each at its own part
of it, or each into a file of its own. The files go to a temporary folder in
DIR (by default the system's temporary folder), removed at the end.
"""
import argparse
import os
import tempfile
import threading
import time

BLOCK = 768 << 10


def timed(folder, threads, total, shared):
    count = total // threads // BLOCK
    paths = [os.path.join(folder, f"out{0 if shared else i}") for i in range(threads)]
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    descriptors = ([os.open(paths[0], flags)] * threads if shared
                   else [os.open(path, flags) for path in paths])
    data = b"x" * BLOCK

    def write(i):
        start = i * count * BLOCK if shared else 0
        for k in range(count):
            os.pwrite(descriptors[i], data, start + k * BLOCK)

    workers = [threading.Thread(target=write, args=(i,)) for i in range(threads)]
    started = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    seconds = time.perf_counter() - started
    for descriptor in set(descriptors):
        os.close(descriptor)
    for path in set(paths):
        os.remove(path)
    return count * threads * BLOCK / seconds / 1e9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder")
    parser.add_argument("--megabytes", type=int, default=512)
    parser.add_argument("--threads", default="1,8,15")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        print(f"{args.megabytes} MB in blocks of 768 KiB, files in "
              f"{args.folder or tempfile.gettempdir()}, GB/s, best of 3")
        print("| threads | one file | a file each |")
        print("|---:|---:|---:|")
        for threads in (int(n) for n in args.threads.split(",")):
            best = {True: 0.0, False: 0.0}
            for _ in range(3):
                for shared in (True, False):
                    rate = timed(folder, threads, args.megabytes << 20, shared)
                    best[shared] = max(best[shared], rate)
            print(f"| {threads} | {best[True]:.2f} | {best[False]:.2f} |")


if __name__ == "__main__":
    main()
