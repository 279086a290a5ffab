#!/usr/bin/env python3
"""talvore.evaluate_frame on a 1,000,000-row DataFrame against talvore.evaluate
on the same columns as arrays, measured in one run.

    /usr/bin/python3 bench/python_frame.py BUILD [--eyes N] [--repetitions R]

BUILD is a build tree with the Python package (BUILD/python/talvore). The
eyes are random, from a fixed seed, in two populations, as the frame
columns a user has after reading a table (float64 numbers, int64 light
codes 1 and 2):
- "within": eyes like the study's, that the model's assessment does not
  doubt: c40 from 0.02 to 0.12 um, hoa c40 plus 0.15 to 0.25 um, pupils of
  4.5 to 5.5 mm;
- "mixed": the eyes of bench/python_evaluate.py, c40 from -0.3 to 0.3 um,
  hoa |c40| plus 0 to 0.5 um, pupils of 4 to 6 mm, of which about 80% get
  a warning (a text per eye).
evaluate gets the frame's columns as numpy arrays; evaluate_frame gets the
frame and, beyond evaluate's work, applies the batch tool's row checks,
assesses each eye for its warning, and builds the new frame (the input
columns copied, the 29 result columns, error, flags and warning). The calls
alternate, and the best of each is reported, for the call alone (its
result kept, as a notebook keeps it) and with the freeing of its result. The mixed frame is timed once
more with the light as the words "white" and "monochromatic", as pandas
reads them from a CSV.
"""

import argparse
import os
import sys
import time

import numpy as np


def best_of(repetitions, calls):
    """The best time of each call, the calls alternating: the call alone,
    its result kept, and the call with the freeing of its result, as when
    the result is dropped at once."""
    best = [float("inf")] * len(calls)
    freed = [float("inf")] * len(calls)
    for _ in range(repetitions):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            result = call()
            stop = time.perf_counter()
            del result
            best[i] = min(best[i], stop - start)
            freed[i] = min(freed[i], time.perf_counter() - start)
    return best, freed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build tree")
    parser.add_argument("--eyes", type=int, default=1_000_000)
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()

    sys.path.insert(0, os.path.join(args.build, "python"))
    import pandas
    import talvore

    n = args.eyes
    rng = np.random.default_rng(20261224)
    c40 = rng.uniform(0.02, 0.12, n)
    within = pandas.DataFrame({
        "c40": c40,
        "hoa": c40 + rng.uniform(0.15, 0.25, n),
        "pupil_diameter": rng.uniform(4.5, 5.5, n),
        "light": rng.integers(1, 3, n),
    })
    c40 = rng.uniform(-0.3, 0.3, n)
    mixed = pandas.DataFrame({
        "c40": c40,
        "hoa": np.abs(c40) + rng.uniform(0.0, 0.5, n),
        "pupil_diameter": rng.uniform(4.0, 6.0, n),
        "light": rng.integers(1, 3, n),
    })
    words = mixed.assign(light=np.where(mixed.light == 1, "white", "monochromatic"))

    def arrays(frame):
        return talvore.evaluate(frame.c40.to_numpy(), frame.hoa.to_numpy(),
                                frame.pupil_diameter.to_numpy(), frame.light.to_numpy())

    # The two agree before anything is timed.
    warned = {}
    for name, frame in (("within", within), ("mixed", mixed)):
        result = talvore.evaluate_frame(frame)
        expected = arrays(frame)
        for key in talvore.KEYS:
            if result[key].to_numpy().tobytes() != expected[key].tobytes():
                print(f"evaluate_frame and evaluate differ in {key}", file=sys.stderr)
                return 1
        warned[name] = int((result.warning != "").sum())
        del result, expected

    times, freed = best_of(args.repetitions, [
        lambda: arrays(within), lambda: talvore.evaluate_frame(within),
        lambda: arrays(mixed), lambda: talvore.evaluate_frame(mixed),
        lambda: talvore.evaluate_frame(words)])
    print(f"eyes: {n:,}, best of {args.repetitions}; rows with a warning: "
          f"{warned['within']:,} within, {warned['mixed']:,} mixed")
    print(f"{'':<38} {'the call':>10} {'':>15} {'and freeing':>12}")
    for name, seconds, with_free in zip(("within: talvore.evaluate, arrays",
                                         "within: talvore.evaluate_frame",
                                         "mixed: talvore.evaluate, arrays",
                                         "mixed: talvore.evaluate_frame",
                                         "mixed: evaluate_frame, light words"), times, freed):
        print(f"{name:<38} {seconds * 1e3:7.1f} ms  {seconds / n * 1e9:6.1f} ns per eye"
              f"  {with_free * 1e3:7.1f} ms")
    for label, figures in (("the call", times), ("and freeing", freed)):
        print(f"evaluate_frame / evaluate, {label}: {figures[1] / figures[0]:.2f} within, "
              f"{figures[3] / figures[2]:.2f} mixed, {figures[4] / figures[2]:.2f} mixed with "
              "light words")
    return 0


if __name__ == "__main__":
    sys.exit(main())
