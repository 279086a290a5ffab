#!/usr/bin/env bash
# The calculator page: builds web/talvore.html with emscripten beside the
# native programs (workflow preset web, TALVORE_WEB=ON) and tests it in a headless
# Chromium against them: the worked example field by field, the entry
# checks, the standard deviations, a table's download byte for byte, the
# plots, a screenshot (left in the build tree), and 100,000 random eyes bit
# for bit. Chromium and ChromeDriver come from PATH, or from
# TALVORE_CHROMIUM and TALVORE_CHROMEDRIVER.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash

build=build/web
chromium=${TALVORE_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
chromedriver=${TALVORE_CHROMEDRIVER:-$(command -v chromedriver || true)}

for tool in em++ emcmake; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian: emscripten)"; exit 77; }
done
[ -n "$chromium" ] || { echo "missing: chromium"; exit 77; }
[ -n "$chromedriver" ] || { echo "missing: chromedriver (Debian: chromium-driver)"; exit 77; }
# The tests' Python is the build's (Debian's own unless the cache says
# otherwise), whose Selenium is Debian's python3-selenium.
cmake --preset web >/dev/null
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
"$python" -c 'import selenium' 2>/dev/null ||
  { echo "missing: Selenium for $python (Debian: python3-selenium)"; exit 77; }

cmake --workflow --preset web
"$python" web/page_test.py --page "$build/web/talvore.html" --bin "$build" \
  --out "$build/web-test" --chromium "$chromium" --chromedriver "$chromedriver"
