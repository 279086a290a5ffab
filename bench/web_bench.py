#!/usr/bin/python3
"""How fast the calculator page is in headless Chromium.

    bench/web_bench.py --page build/web/web/talvore.html --out build/web/web-bench

One eye: the time from the Compute click to the laid-out page (the module's
computation, the result fields, both plots and the browser's style and
layout), over many eyes. A table: 100,000 random eyes, with and without
standard deviations, from the file's choice to the summary, and the batch
run's own time inside the worker.
"""

import argparse
import os
import shutil
import statistics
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--eyes", type=int, default=1000)
    parser.add_argument("--rows", type=int, default=100000)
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
        driver.get("file://" + os.path.abspath(args.page))
        WebDriverWait(driver, 30).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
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
            driver.get("file://" + os.path.abspath(args.page))
            WebDriverWait(driver, 30).until(
                lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
            started = time.monotonic()
            driver.find_element(By.ID, "table_file").send_keys(os.path.abspath(path))
            WebDriverWait(driver, 300, poll_frequency=0.02).until(
                lambda d: d.find_element(By.ID, "table_summary").get_attribute("data-status"))
            wall = time.monotonic() - started
            summary = driver.find_element(By.ID, "table_summary")
            print("table of %s rows %s standard deviations (%.1f MB): %.2f s from the choice to "
                  "the summary, %.2f s in the worker's batch run" % (
                      summary.get_attribute("data-rows"), "with" if with_sd else "without",
                      os.path.getsize(path) / 1e6, wall,
                      float(summary.get_attribute("data-elapsed-ms")) / 1000))
    finally:
        driver.quit()
        shutil.rmtree(downloads, ignore_errors=True)


if __name__ == "__main__":
    main()
