#!/usr/bin/env python3
"""talvore-batch on 1, 2, 4, 8 and all cores: rows per second of a generated
table of a million rows, each run pinned with taskset to as many cores as it
has jobs, into /dev/null and into a file, the runs alternated, best of five.

    jobs.py PROGRAM [--rows N] [--repetitions N] [--sd] [--against OTHER]
            [--counts 4,8,15] [--folder DIR]

--against times a second build of the tool beside the first, at every count
and into both, in the same rounds. Each round also runs N independent
one-thread processes of the tool at once, each pinned to one of the N cores:
each on the whole table into /dev/null (the rows per second that the machine
gives N cores at that moment, which bounds what N jobs can reach), and each
on its own N-th of the table (a slice with the header) into /dev/null and
into a file of its own, as a user who splits the table by hand runs them
(their rows per second: the table's rows over the time until the last one
ends). --counts takes the job counts to time (by default 1, 2, 4, 8 and all
cores; 1 is always timed, the base of the speed-ups). The table, its slices
and the output files go to a temporary folder in DIR (by default the
system's temporary folder), removed at the end.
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


def slices(path, count, folder):
    """The table cut into `count` tables of about as many rows, each with the
    header: their paths."""
    with open(path) as source:
        header = source.readline()
        rows = source.readlines()
    paths = []
    for i in range(count):
        part = os.path.join(folder, f"slice{count}-{i}.csv")
        with open(part, "w") as out:
            out.write(header)
            out.writelines(rows[i * len(rows) // count:(i + 1) * len(rows) // count])
        paths.append(part)
    return paths


def timed(command, output):
    with open(output, "wb") as sink:
        started = time.perf_counter()
        subprocess.run(command, stdout=sink, check=False)
        return time.perf_counter() - started


def timed_together(program, paths, outputs):
    """Seconds until every one of the one-thread runs ends, run i on core i,
    on paths[i] into outputs[i]."""
    sinks = [open(output, "wb") for output in outputs]
    started = time.perf_counter()
    runs = [subprocess.Popen(["taskset", "-c", str(core), program, "--jobs=1", path],
                             stdout=sink) for core, (path, sink) in enumerate(zip(paths, sinks))]
    for run in runs:
        run.wait()
    seconds = time.perf_counter() - started
    for sink in sinks:
        sink.close()
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--sd", action="store_true")
    parser.add_argument("--against")
    parser.add_argument("--counts")
    parser.add_argument("--folder")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    wanted = [int(n) for n in args.counts.split(",")] if args.counts else [2, 4, 8, cores]
    counts = sorted({n for n in [1] + wanted if n <= cores})
    programs = [("", args.program)] + ([("other ", args.against)] if args.against else [])
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        path = os.path.join(folder, "eyes.csv")
        table(path, args.rows, args.sd)
        result = os.path.join(folder, "results.csv")
        runs = []
        for jobs in counts:
            pinned = ["taskset", "-c", f"0-{jobs - 1}"]
            for label, program in programs:
                for target in ("/dev/null", result):
                    runs.append((f"{label}--jobs={jobs}", target,
                                 pinned + [program, f"--jobs={jobs}", path]))
        parts = {jobs: slices(path, jobs, folder) for jobs in counts if jobs > 1}
        best = {}
        together = {}
        for _ in range(args.repetitions):
            for name, target, command in runs:
                seconds = timed(command, target)
                key = (name, target)
                best[key] = min(best.get(key, seconds), seconds)
            for jobs in counts:
                whole = timed_together(args.program, [path] * jobs, [os.devnull] * jobs) / jobs
                together[(jobs, "whole")] = min(together.get((jobs, "whole"), whole), whole)
                if jobs == 1:
                    continue
                for into, outputs in (("/dev/null", [os.devnull] * jobs),
                                      ("files", [os.path.join(folder, f"out{i}.csv")
                                                 for i in range(jobs)])):
                    seconds = timed_together(args.program, parts[jobs], outputs)
                    key = (jobs, into)
                    together[key] = min(together.get(key, seconds), seconds)
        base = {t: best[("--jobs=1", t)] for t in ("/dev/null", result)}
        print(f"{args.rows} rows{' with SDs' if args.sd else ''}, best of {args.repetitions}, "
              f"files in {args.folder or tempfile.gettempdir()}")
        print("| run | into | rows/s | speed-up over --jobs=1 |")
        print("|---|---|---:|---:|")
        for (name, target), seconds in best.items():
            into = "/dev/null" if target == "/dev/null" else "a file"
            print(f"| {name} | {into} | {args.rows / seconds:,.0f} | "
                  f"{base[target] / seconds:.2f}x |")
        for (jobs, kind), seconds in together.items():
            if kind == "whole":
                print(f"| {jobs} one-thread processes at once, each on the table | /dev/null | "
                      f"{args.rows / seconds:,.0f} | {base['/dev/null'] / seconds:.2f}x |")
            else:
                target = "/dev/null" if kind == "/dev/null" else result
                into = "/dev/null" if kind == "/dev/null" else f"{jobs} files"
                print(f"| {jobs} one-thread processes on {jobs} slices | {into} | "
                      f"{args.rows / seconds:,.0f} | {base[target] / seconds:.2f}x |")
        print("| jobs | into | --jobs=N against N processes on N slices |")
        print("|---|---|---:|")
        for jobs in counts[1:]:
            for target, kind in (("/dev/null", "/dev/null"), (result, "files")):
                into = "/dev/null" if target == "/dev/null" else "a file"
                ratio = together[(jobs, kind)] / best[(f"--jobs={jobs}", target)]
                print(f"| {jobs} | {into} | {ratio:.2f}x |")


if __name__ == "__main__":
    main()
