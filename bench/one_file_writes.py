#!/usr/bin/env python3
"""The kernel's buffered writes from several threads at once into one file
against as many files, and against copies into a shared mapping of the one
file: GB/s of blocks of 768 KiB (the size of a chunk's output in
talvore-batch; --block sets another size, in KiB), best of three rounds.

    one_file_writes.py [--folder DIR] [--megabytes N] [--threads 1,8,15]
                       [--reserve MIB] [--block KIB]

Each thread writes N/threads MB with pwrite: into one shared file, each at
its own part of it ("one file"), or each into a file of its own ("a file
each"). The mapped modes (Linux) copy the same blocks into one shared
writable mapping of one file instead, the threads taking the blocks in file
order as talvore-batch's workers take chunks: the file's blocks are reserved
ahead with fallocate, --reserve MiB at a time (by default 64), by the thread
whose block passes the reservation, and a block is copied only into reserved
space; at the end the file is cut to the bytes written. "mapped" maps the
file in pages of 4 KiB, "mapped, huge" asks for huge pages (MADV_HUGEPAGE),
which the page cache then fills in folios of 2 MiB where it can. The copies
go through ctypes, which lets go of Python's lock while they run. The files
go to a temporary folder in DIR (by default the system's temporary folder),
removed at the end.
"""
import argparse
import ctypes
import ctypes.util
import os
import tempfile
import threading
import time


libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                      ctypes.c_int, ctypes.c_long]
libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
libc.madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_long, ctypes.c_long]
PROT_READ, PROT_WRITE, MAP_SHARED, MADV_HUGEPAGE = 1, 2, 1, 14
MAP_FAILED = ctypes.c_void_p(-1).value


def timed_writes(folder, threads, total, shared, block):
    count = total // threads // block
    paths = [os.path.join(folder, f"out{0 if shared else i}") for i in range(threads)]
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    descriptors = ([os.open(paths[0], flags)] * threads if shared
                   else [os.open(path, flags) for path in paths])
    data = b"x" * block

    def write(i):
        start = i * count * block if shared else 0
        for k in range(count):
            os.pwrite(descriptors[i], data, start + k * block)

    seconds = run_threads(write, threads)
    for descriptor in set(descriptors):
        os.close(descriptor)
    for path in set(paths):
        os.remove(path)
    return count * threads * block / seconds / 1e9


def timed_mapped(folder, threads, total, reserve, huge, block):
    count = total // threads // block * threads
    size = count * block
    path = os.path.join(folder, "mapped")
    # A shared mapping needs a descriptor open for reading as well.
    descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_TRUNC)
    span = size + reserve
    base = libc.mmap(None, span, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0)
    if base in (None, MAP_FAILED):
        raise OSError(ctypes.get_errno(), "mmap")
    if huge:
        libc.madvise(base, span, MADV_HUGEPAGE)
    data = b"x" * block
    lock = threading.Lock()
    state = {"next": 0, "reserved": 0}

    def copy(_):
        while True:
            with lock:
                k = state["next"]
                if k == count:
                    return
                state["next"] = k + 1
                end = (k + 1) * block
                while end > state["reserved"]:
                    if libc.fallocate(descriptor, 0, state["reserved"], reserve) != 0:
                        raise OSError(ctypes.get_errno(), "fallocate")
                    state["reserved"] += reserve
            ctypes.memmove(base + k * block, data, block)

    seconds = run_threads(copy, threads, lambda: (libc.munmap(base, span),
                                                  os.ftruncate(descriptor, size)))
    os.close(descriptor)
    os.remove(path)
    return size / seconds / 1e9


def run_threads(work, threads, finish=lambda: None):
    """Seconds for `threads` threads to run work(i), and then finish()."""
    workers = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    started = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    finish()
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder")
    parser.add_argument("--megabytes", type=int, default=512)
    parser.add_argument("--threads", default="1,8,15")
    parser.add_argument("--reserve", type=int, default=64)
    parser.add_argument("--block", type=int, default=768)
    args = parser.parse_args()
    total = args.megabytes << 20
    block = args.block << 10
    modes = {
        "one file": lambda d, n: timed_writes(d, n, total, True, block),
        "mapped": lambda d, n: timed_mapped(d, n, total, args.reserve << 20, False, block),
        "mapped, huge": lambda d, n: timed_mapped(d, n, total, args.reserve << 20, True, block),
        "a file each": lambda d, n: timed_writes(d, n, total, False, block),
    }
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        print(f"{args.megabytes} MB in blocks of {args.block} KiB, files in "
              f"{args.folder or tempfile.gettempdir()}, reserved {args.reserve} MiB at a "
              f"time, GB/s, best of 3")
        print("| threads | " + " | ".join(modes) + " |")
        print("|---:|" + "---:|" * len(modes))
        for threads in (int(n) for n in args.threads.split(",")):
            best = dict.fromkeys(modes, 0.0)
            for _ in range(3):
                for name, timed in modes.items():
                    best[name] = max(best[name], timed(folder, threads))
            print(f"| {threads} | " + " | ".join(f"{best[name]:.2f}" for name in modes) + " |")


if __name__ == "__main__":
    main()
