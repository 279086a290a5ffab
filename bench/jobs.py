#!/usr/bin/env python3
"""talvore-batch on 1, 2, 4, 8 and all cores: rows per second of a generated
table of a million rows, each run pinned with taskset to as many cores as it
has jobs, into /dev/null and into a file, the runs alternated, best of five.

    jobs.py PROGRAM [--rows N] [--repetitions N] [--sd] [--against OTHER]

--against times a second build of the tool (--jobs=1 only) beside the
first, in the same rounds. Each round also runs N independent one-thread
processes of the tool at once, each pinned to one of the N cores and each on
the whole table: the rows per second that the machine gives N cores at that
moment, which bounds what N jobs can reach. The table and the output file go to a temporary
folder that is removed at the end.
"""
import argparse
import os
import subprocess
import tempfile
import time


def table(path, rows, sd):
    header = "id,c40,hoa,pupil_diameter,light" + (",sd_c40,sd_hoa" if sd else "") + "\n"
    with open(path, "w") as out:
        out.write(header)
        for i in range(rows):
            line = f"{i},{(i % 17) / 100:.2f},0.{30 + i % 50},{4 + (i % 21) / 10:.1f},{1 + i % 2}"
            out.write(line + (",0.05,0.1\n" if sd else "\n"))


def timed(command, output):
    with open(output, "wb") as sink:
        started = time.perf_counter()
        subprocess.run(command, stdout=sink, check=False)
        return time.perf_counter() - started


def timed_together(program, path, cores):
    """Seconds a row for `cores` one-thread runs at once, each on its core."""
    started = time.perf_counter()
    runs = [subprocess.Popen(["taskset", "-c", str(core), program, "--jobs=1", path],
                             stdout=subprocess.DEVNULL) for core in range(cores)]
    for run in runs:
        run.wait()
    return (time.perf_counter() - started) / cores


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--sd", action="store_true")
    parser.add_argument("--against")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    counts = sorted({n for n in (1, 2, 4, 8, cores) if n <= cores})
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "eyes.csv")
        table(path, args.rows, args.sd)
        result = os.path.join(folder, "results.csv")
        runs = []
        for jobs in counts:
            pinned = ["taskset", "-c", f"0-{jobs - 1}"]
            for target in ("/dev/null", result):
                runs.append((f"--jobs={jobs}", target,
                             pinned + [args.program, f"--jobs={jobs}", path]))
        if args.against:
            for target in ("/dev/null", result):
                runs.append(("other --jobs=1", target,
                             ["taskset", "-c", "0", args.against, path]))
        best = {}
        together = {}
        for _ in range(args.repetitions):
            for name, target, command in runs:
                seconds = timed(command, target)
                key = (name, target)
                best[key] = min(best.get(key, seconds), seconds)
            for jobs in counts:
                seconds = timed_together(args.program, path, jobs)
                together[jobs] = min(together.get(jobs, seconds), seconds)
        base = {t: best[("--jobs=1", t)] for t in ("/dev/null", result)}
        print(f"{args.rows} rows{' with SDs' if args.sd else ''}, best of {args.repetitions}")
        print("| run | into | rows/s | speed-up over --jobs=1 |")
        print("|---|---|---:|---:|")
        for (name, target), seconds in best.items():
            into = "/dev/null" if target == "/dev/null" else "a file"
            print(f"| {name} | {into} | {args.rows / seconds:,.0f} | "
                  f"{base[target] / seconds:.2f}x |")
        for jobs, seconds in together.items():
            print(f"| {jobs} one-thread processes at once | /dev/null | {args.rows / seconds:,.0f} | "
                  f"{base['/dev/null'] / seconds:.2f}x |")


if __name__ == "__main__":
    main()
