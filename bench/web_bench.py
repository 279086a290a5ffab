#!/usr/bin/python3
"""How fast the calculator page is in headless Chromium.

    bench/web_bench.py --page build/web/web/talvore.html --out build/web/web-bench

One eye: the time from the Compute click to the laid-out page (the module's
computation, the result fields, both plots and the browser's style and
layout), over many eyes. A table: 100,000 random eyes, with and without
standard deviations, from the file's choice to the summary: as the test
driver sees it (which adds its own handling of the file input), and in the
page, from the file input's change to the summary's status. With --batch, each round of
a table also runs that talvore-batch with --jobs=1 on the same file into a
file beside it, the page and the tool alternating, and the medians of the
rounds are set side by side; and as many such runs at once as the process
has cores, one pinned to each, whose time against one run alone tells how
much of its cores a machine shared with others gives at that moment. Each
figure is printed with the load average.
Pin the browser and the tool with taskset to time them on so many cores:

    taskset -c 8-11 bench/web_bench.py --page ... --out ... --batch build/bench/batch/talvore-batch
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import page_test  # noqa: E402  (the browser start and the random eyes of the page's tests)

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ONE_EYE = """
const [count, done] = [arguments[0], arguments[arguments.length - 1]];
const field = (id, text) => { document.getElementById(id).value = text; };
field('hoa', '0.3'); field('pupil_diameter', '5'); field('sd_c40', '0.05'); field('sd_hoa', '0.1');
const times = [];
for (let i = 0; i < count; ++i) {
  field('c40', String(-0.25 + 0.5 * i / count));
  const started = performance.now();
  document.getElementById('compute').click();
  document.body.offsetHeight;  // style and layout of what changed
  times.push(performance.now() - started);
}
done(times);
"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def open_page(driver, page):
    driver.get("file://" + os.path.abspath(page))
    WebDriverWait(driver, 30).until(
        lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))


# Notes in the page when the file input changes and when the summary says
# the run has ended, as any version of the page shows them.
WATCH = """
const marks = window.benchMarks = {};
document.getElementById('table_file').addEventListener(
    'change', () => { marks.chosen = performance.now(); }, { capture: true });
new MutationObserver(() => { marks.done = performance.now(); }).observe(
    document.getElementById('table_summary'), { attributeFilter: ['data-status'] });
"""


# Returns once the summary has its status: the page itself tells the test
# driver, which does not ask it again and again meanwhile (asking every few
# milliseconds would take the cores that the page's workers run on).
SUMMARY_SHOWN = """
const done = arguments[arguments.length - 1];
const summary = document.getElementById('table_summary');
const shown = () => summary.dataset.status !== undefined;
if (shown()) {
  done();
} else {
  new MutationObserver((_, observer) => {
    if (shown()) { observer.disconnect(); done(); }
  }).observe(summary, { attributeFilter: ['data-status'] });
}
"""


def page_table(driver, page, path):
    """Seconds from the file's choice to the summary, as the test driver sees
    them and in the page (from the input's change to the summary's status),
    and the summary's row count."""
    open_page(driver, page)
    driver.execute_script(WATCH)
    started = time.monotonic()
    driver.find_element(By.ID, "table_file").send_keys(os.path.abspath(path))
    driver.execute_async_script(SUMMARY_SHOWN)
    wall = time.monotonic() - started
    summary = driver.find_element(By.ID, "table_summary")
    marks = driver.execute_script("return window.benchMarks")
    return wall, (marks["done"] - marks["chosen"]) / 1000, summary.get_attribute("data-rows")


def batch_table(program, path):
    """Seconds of one talvore-batch --jobs=1 run on the table, into a file."""
    with open(path + ".out", "wb") as sink:
        started = time.monotonic()
        subprocess.run([program, "--jobs=1", path], stdout=sink, check=True)
        return time.monotonic() - started


def batch_together(program, path):
    """Seconds that each of as many talvore-batch --jobs=1 runs as this
    process has cores took, all at once, each pinned to one of the cores and
    each on the whole table into a file of its own: what the cores give one
    thread each at that moment, against one run alone."""
    cores = sorted(os.sched_getaffinity(0))
    sinks = [open("%s.%d.out" % (path, core), "wb") for core in cores]
    started = time.monotonic()
    runs = [subprocess.Popen(["taskset", "-c", str(core), program, "--jobs=1", path], stdout=sink)
            for core, sink in zip(cores, sinks)]
    for run in runs:
        run.wait()
    seconds = time.monotonic() - started
    for sink in sinks:
        sink.close()
        os.remove(sink.name)
    return len(cores), seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--eyes", type=int, default=1000)
    parser.add_argument("--rows", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--batch", help="talvore-batch to time beside the page")
    parser.add_argument("--chromium", default=os.environ.get("TALVORE_CHROMIUM") or
                        shutil.which("chromium"))
    parser.add_argument("--chromedriver", default=os.environ.get("TALVORE_CHROMEDRIVER") or
                        shutil.which("chromedriver"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    page_test.settings = args
    downloads = tempfile.mkdtemp(prefix="talvore-bench-")
    driver = page_test.start_browser(downloads)
    try:
        driver.set_script_timeout(300)
        open_page(driver, args.page)
        print("navigator.hardwareConcurrency: %d" % driver.execute_script(
            "return navigator.hardwareConcurrency"))
        driver.execute_async_script(ONE_EYE, 50)  # warm up
        times = driver.execute_async_script(ONE_EYE, args.eyes)
        print("one eye, compute and render (%d eyes): median %.3f ms, 95th percentile %.3f ms, "
              "max %.3f ms" % (len(times), statistics.median(times), percentile(times, 0.95),
                               max(times)))

        for with_sd in (True, False):
            path = os.path.join(args.out, "bench-eyes-%s.csv" % ("sd" if with_sd else "plain"))
            page_test.write_random_eyes(path, args.rows, seed=7)
            if not with_sd:
                with open(path) as file:
                    lines = file.read().split("\n")
                with open(path, "w") as file:
                    for line in lines:
                        fields = line.split(",")
                        file.write(",".join(fields[:2] + fields[4:]) + ("\n" if line else ""))
            kind = "with" if with_sd else "without"
            size = os.path.getsize(path) / 1e6
            walls, own, tool, together = [], [], [], []
            for _ in range(args.rounds):
                wall, elapsed, rows = page_table(driver, args.page, path)
                walls.append(wall)
                own.append(elapsed)
                print("table of %s rows %s standard deviations (%.1f MB): %.3f s from the choice "
                      "to the summary, %.3f s in the page (%s)" % (
                          rows, kind, size, wall, elapsed, load()))
                if args.batch:
                    tool.append(batch_table(args.batch, path))
                    print("talvore-batch --jobs=1 on the same table: %.3f s (%s)" % (
                        tool[-1], load()))
                    count, seconds = batch_together(args.batch, path)
                    together.append(seconds)
                    print("%d of them at once, one on each core: %.3f s (%s)" % (
                        count, seconds, load()))
            line = "median of %d, %s standard deviations: %.3f s (%.3f s in the page)" % (
                args.rounds, kind, statistics.median(walls), statistics.median(own))
            if tool:
                line += ", talvore-batch --jobs=1 %.3f s, page / tool %.2f (%.2f in the page)" % (
                    statistics.median(tool), statistics.median(walls) / statistics.median(tool),
                    statistics.median(own) / statistics.median(tool))
                line += "; %d runs at once took %.2f times one alone" % (
                    len(os.sched_getaffinity(0)),
                    statistics.median(together) / statistics.median(tool))
            print(line)
    finally:
        driver.quit()
        shutil.rmtree(downloads, ignore_errors=True)


if __name__ == "__main__":
    main()
