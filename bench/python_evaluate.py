#!/usr/bin/env python3
"""talvore.evaluate on 1,000,000 eyes against a C++ loop over
evaluate_metrics on the same eyes, measured in one run.

    /usr/bin/python3 bench/python_evaluate.py BUILD

BUILD is a build tree with the Python package (BUILD/python/talvore) and
BUILD/bench/talvore_evaluate_loop. The eyes are random, from a fixed
seed, and are given to Python as the arrays a user has: float64 for the
three measurements, int64 for the light codes. Each side is timed over
several repetitions, alternating, and the best of each is reported. The
Python call includes the conversion of its inputs to float32 and the
allocation of its 29 result arrays. The C++ program times two loops: one
that writes into a vector of results allocated and touched before the
timing (the floor: no page is faulted in), and one that fills a vector it
reserves as it goes, as a function returning the results must (the kernel
then faults in and zeroes each page of the 120 MB at its first write, as it
does for the Python call's 116 MB).

With --words, the call is also timed with the light as words, against the
same call with the codes, alternating: an object array of the str
"white" and "monochromatic" as pandas.read_csv gives it (the same two
objects in every cell), one with a new str in each cell (as numpy's
astype(object) makes), and a pandas categorical of the words.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build tree")
    parser.add_argument("--eyes", type=int, default=1_000_000)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--words", action="store_true",
                        help="also time the light as words against the codes")
    args = parser.parse_args()

    sys.path.insert(0, os.path.join(args.build, "python"))
    import talvore

    rng = np.random.default_rng(20261223)
    n = args.eyes
    c40 = rng.uniform(-0.3, 0.3, n)
    hoa = np.abs(c40) + rng.uniform(0.0, 0.5, n)
    pupil_diameter = rng.uniform(4.0, 6.0, n)
    light = rng.integers(1, 3, n)

    if args.words:
        return time_words(talvore, c40, hoa, pupil_diameter, light, args.repetitions)

    loop = os.path.join(args.build, "bench", "talvore_evaluate_loop")
    with tempfile.NamedTemporaryFile(suffix=".bin") as eyes:
        eyes.write(np.uint64(n).tobytes())
        for array in (c40, hoa, pupil_diameter):
            eyes.write(array.astype(np.float32).tobytes())
        eyes.write(light.astype(np.uint8).tobytes())
        eyes.flush()

        python_times = []
        touched_times = []
        fresh_times = []
        checksum = None
        for _ in range(args.repetitions):
            start = time.perf_counter()
            result = talvore.evaluate(c40, hoa, pupil_diameter, light)
            python_times.append(time.perf_counter() - start)
            python_checksum = float(np.sum(result.max_mt_8, dtype=np.float64))
            del result
            out = subprocess.run([loop, eyes.name, "1"], check=True, capture_output=True,
                                 text=True).stdout.split()
            touched_times.append(float(out[0]))
            fresh_times.append(float(out[1]))
            checksum = float(out[2])

    python_best = min(python_times)
    touched = min(touched_times)
    fresh = min(fresh_times)
    print(f"eyes: {n:,}, best of {args.repetitions}")
    for name, seconds in (("C++ loop, results in touched memory", touched),
                          ("C++ loop, results in fresh memory", fresh),
                          ("talvore.evaluate", python_best)):
        print(f"{name:<36} {seconds * 1e3:7.1f} ms  {seconds / n * 1e9:6.1f} ns per eye")
    print(f"talvore.evaluate / C++ loop: {python_best / fresh:.2f} (fresh memory), "
          f"{python_best / touched:.2f} (touched memory)")
    if abs(python_checksum - checksum) > 1e-6 * abs(checksum):
        print(f"the checksums differ: {python_checksum} and {checksum}", file=sys.stderr)
        return 1
    return 0


def time_words(talvore, c40, hoa, pupil_diameter, light, repetitions):
    import pandas
    names = np.array(["white", "monochromatic"], dtype=object)
    kinds = [("codes, int64", light),
             ("words, as read_csv gives them", names[light - 1]),
             ("words, a new str each", names[light - 1].astype(str).astype(object)),
             ("words, a categorical", pandas.Series(names[light - 1], dtype="category"))]
    times = [[] for _ in kinds]
    expected = None
    for _ in range(repetitions):
        for (_, value), timed in zip(kinds, times):
            start = time.perf_counter()
            result = talvore.evaluate(c40, hoa, pupil_diameter, value)
            timed.append(time.perf_counter() - start)
            got = result.max_mt_8.view(np.uint32)
            if expected is None:
                expected = got.copy()
            elif not np.array_equal(got, expected):
                print("the results differ between the light's kinds", file=sys.stderr)
                return 1
            del result
    n = len(light)
    print(f"eyes: {n:,}, best of {repetitions}")
    codes = min(times[0])
    for (name, _), timed in zip(kinds, times):
        best = min(timed)
        print(f"talvore.evaluate, light {name:<31} {best * 1e3:7.1f} ms  "
              f"{best / n * 1e9:6.1f} ns per eye  {best / codes:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
