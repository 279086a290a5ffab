#!/usr/bin/env bash
# The release, each file tested where it lands. Builds it with
# `cmake --workflow --preset release` into build/release/dist, then:
#
# - lintian over the Debian packages (no error, no warning);
# - the packages installed on this machine with apt-get: each program run
#   from PATH on the worked example (its transcript, byte for byte) and
#   talvore-batch on a golden table, `man talvore`, the install test's
#   consumer built with CMake and with pkg-config against /usr, `import
#   talvore` in Debian's python3 outside the tree, `pkg load talvore` in
#   Octave; then purged, and nothing of what `dpkg -L` listed is left (the
#   purge runs however the stage ends);
# - the zip unpacked into a folder whose path holds a blank and a non-ASCII
#   letter, each program run there under Wine on the worked example and on a
#   table, no DLL imported beyond Windows' own, and the page from the zip
#   opened from file:// in Chromium and checked against the programs (the
#   worked example, a table's download, no request beyond the file);
# - the wheel and the sdist each installed into a fresh venv of Debian's
#   python3 and imported from outside the tree;
# - the Octave archive through pkg install into a temporary prefix;
# - a second release build of the same commit in another folder, at another
#   time (it runs while the files above are tested), whose every file must
#   be byte for byte the first's (diffoscope shows a difference);
# - SHA256SUMS against the files, and one version in every file.
#
# Installing packages needs root (CI runs as root); as another user the
# stage is skipped. TALVORE_RELEASE_REPRODUCE=0 leaves out the second build.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite-home.bash
source tests/wine.bash
source=$PWD

missing() { echo "missing: $*"; exit 77; }
[ "$(id -u)" = 0 ] || missing "root, to install the Debian packages"
for tool in lintian dpkg-shlibdeps diffoscope em++ x86_64-w64-mingw32-g++-posix \
            x86_64-w64-mingw32-objdump wine wineserver wineboot setarch octave mkoctfile man unzip \
            pkg-config; do
  command -v "$tool" >/dev/null || missing "$tool (tests/stages/release.packages)"
done
chromium=${TALVORE_CHROMIUM:-$(command -v chromium || true)}
chromedriver=${TALVORE_CHROMEDRIVER:-$(command -v chromedriver || true)}
[ -n "$chromium" ] && [ -n "$chromedriver" ] || missing "chromium and chromedriver"
python=/usr/bin/python3
"$python" -c 'import build, selenium, setuptools, wheel, pybind11, numpy' 2>/dev/null ||
  missing "build, selenium, setuptools, wheel, pybind11 or numpy for $python"

started=$SECONDS
build=build/release
dist=$build/dist
work=$(mktemp -d)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

packages=(talvore libtalvore-dev python3-talvore octave-talvore)
installed_files=$work/installed-files
again_pid=
finish() {
  local status=$?
  set +e
  [ -n "$again_pid" ] && kill "$again_pid" 2>/dev/null && wait "$again_pid" 2>/dev/null
  WINEPREFIX=$work/wine stop_wine
  purge_packages
  rm -rf "$work"
  exit "$status"
}
# dpkg's lock may be held for a while by another apt-get.
with_dpkg_lock() {
  local attempt
  for attempt in $(seq 60); do
    if "$@"; then return 0; fi
    fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock >/dev/null 2>&1 || return 1
    sleep 5
  done
  return 1
}
purge_packages() {
  local present=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'installed$' &&
      present+=("$package")
  done
  [ ${#present[@]} -eq 0 ] ||
    with_dpkg_lock env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${present[@]}" >/dev/null
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
purge_packages

echo "-- cmake --workflow --preset release"
cmake --workflow --preset release >"$work/release.log" 2>&1 ||
  { tail -n 60 "$work/release.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
echo "release $version built in $((SECONDS - started)) s: $(ls "$dist" | tr '\n' ' ')"

# The second build of the same commit: its sources copied into another
# folder (whose path has a blank), built there while this one is tested.
reproduce=${TALVORE_RELEASE_REPRODUCE:-1}
again=$source/build/release-again
if [ "$reproduce" = 1 ]; then
  rm -rf "$again"
  mkdir -p "$again/source tree"
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -c | tar -x -C "$again/source tree"
  (
    cd "$again/source tree"
    cmake --preset release -B "$again/build" &&
      cmake --build "$again/build" &&
      (cd "$again/build" && cpack -G DEB) &&
      cmake --build "$again/build" --target release_dist
  ) >"$again.log" 2>&1 &
  again_pid=$!
fi

echo "-- lintian"
lintian --fail-on error,warning "$dist"/*.deb 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error,warning "$dist"/*.deb >/dev/null 2>&1

# One version for everything: each place that carries it, with what it says.
versions=$work/versions
same_version() {
  printf '%-48s %s\n' "$1" "$2" >>"$versions"
}
for package in "${packages[@]}"; do
  deb=$dist/${package}_${version}_$arch.deb
  same_version "$package: Version" "$(dpkg-deb -f "$deb" Version)"
done
same_version "CITATION.cff" "$(sed -n 's/^version: //p' CITATION.cff)"

echo "-- the Debian packages, installed"
debs=()
for package in "${packages[@]}"; do
  debs+=("$PWD/$dist/${package}_${version}_$arch.deb")
done
with_dpkg_lock env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${debs[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
for package in "${packages[@]}"; do
  dpkg -L "$package"
done | sort -u >"$installed_files"

outside=$work/outside
mkdir -p "$outside"
transcript() { "$python" "$source/tests/run_transcript.py" --transcript "$source/$1" -- "${@:2}"; }
for case in "talvore metrics/transcripts/worked_example_white.transcript" \
            "talvore-dos metrics/dos_transcripts/worked_example_white.transcript" \
            "talvores uncertainty/transcripts/worked_pass.transcript" \
            "talvores-dos uncertainty/dos_transcripts/worked_pass.transcript"; do
  read -r program file <<<"$case"
  [ "$(command -v "$program")" = "/usr/bin/$program" ] ||
    { echo "$program is not /usr/bin's"; exit 1; }
  (cd "$outside" && transcript "$file" "$program") ||
    { echo "$program from PATH: $file differs"; exit 1; }
done
"$python" batch/run_golden.py batch/golden/eyes_csv.case -- talvore-batch
same_version "talvore-batch --version (Debian)" "$(talvore-batch --version | sed 's/.* //')"

page=$(man -P cat talvore 2>"$work/man.err")
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; exit 1; }
case "$page" in TALVORE\(1\)*) ;; *) echo "man talvore shows: ${page:0:200}"; exit 1 ;; esac
man -P cat talvore-dos | head -n 1 | grep -q '^TALVORE(1)' || { echo "man talvore-dos"; exit 1; }
same_version "man talvore (footer)" "$(man -P cat talvore | tail -n 1 | awk '{print $2}')"

cmake -DSOURCE_DIR="$source/tests/install/consumer" -DWORK_DIR="$work/consumers" -DPREFIX=/usr \
      -DPC_DIR= -DCXX=g++ -DCXX_FLAGS= -DGENERATOR=Ninja -P tests/install/check_consumers.cmake

(cd "$outside" && env -u PYTHONPATH "$python" -c '
import talvore
assert talvore.__file__.startswith("/usr/lib/python3/dist-packages/talvore/"), talvore.__file__
assert float(talvore.evaluate(0.1, 0.3, 5, "white").max_mt_8).hex() == "0x1.c8fa020000000p-2"
print(talvore.__version__)') >"$work/python-version"
same_version "talvore.__version__ (Debian)" "$(cat "$work/python-version")"

octave_check() {
  # The worked example's max_mt_8, a single, bit for bit; and the version.
  (cd "$outside" && octave --no-history --no-gui --no-init-file --no-site-file --silent --eval "
    $1
    r = talvore.evaluate(0.1, 0.3, 5, 'white');
    assert(class(r.max_mt_8), 'single');
    assert(num2hex(r.max_mt_8), '3ee47d01');
    p = pkg('list', 'talvore');
    printf('%s\n', p{1}.version);")
}
same_version "pkg load talvore (Debian)" "$(octave_check 'pkg load talvore')"

echo "-- the Debian packages, purged"
purge_packages
# A file of theirs left is a fault, and so is a folder that no other
# package owns.
left=()
while read -r path; do
  [ "$path" = /. ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$installed_files"
[ ${#left[@]} -eq 0 ] || { echo "left after the purge: ${left[*]}"; exit 1; }
for package in "${packages[@]}"; do
  ! dpkg-query -W "$package" >/dev/null 2>&1 || { echo "$package is still known to dpkg"; exit 1; }
done
[ ! -e /usr/share/octave/octave_packages ] || ! grep -q talvore /usr/share/octave/octave_packages ||
  { echo "Octave still lists talvore"; exit 1; }

echo "-- the zip, under Wine"
zip_name=talvore-$version-windows-x86_64
unpacked="$work/Prüfung der Augen"
mkdir -p "$unpacked"
unzip -q "$dist/$zip_name.zip" -d "$unpacked"
root=$unpacked/$zip_name
same_version "the zip's README.txt" "$(head -n 1 "$root/README.txt" | awk '{print $2}')"
for exe in talvore talvore-dos talvores talvores-dos talvore-batch; do
  [ -f "$root/$exe.exe" ] || { echo "no $exe.exe in the zip"; exit 1; }
  dlls=$(x86_64-w64-mingw32-objdump -p "$root/$exe.exe" | sed -n 's/^\tDLL Name: //p' |
         tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ws2_32.dll) ;;
      *) echo "$exe.exe imports $dll, which Windows does not have"; exit 1 ;;
    esac
  done
done
for file in README.txt LICENSE.txt talvore.html manual/talvore.txt manual/talvores.txt \
            manual/talvore-batch.txt manual/talvore-model.txt matlab/build_with_mex.m \
            matlab/gateway.cc matlab/+talvore/evaluate.m include/talvore/model/model.h \
            lib/libtalvore.a examples/eyes.csv; do
  [ -f "$root/$file" ] || { echo "no $file in the zip"; exit 1; }
done
# Wine as the Windows stage runs it, under setarch -R
# (cmake/mingw-w64-x86_64.cmake says why).
export WINEPREFIX=$work/wine WINEDEBUG=-all,err+virtual
export WINEDLLOVERRIDES="winemenubuilder.exe,winedbg.exe=d"
start_wine "$work/wineboot.log"
wine_transcript() {
  (cd "$root" &&
     "$python" "$source/tests/run_transcript.py" --windows --transcript "$source/$1" -- \
       setarch -R wine "$root/$2.exe")
}
wine_transcript metrics/transcripts/worked_example_white.transcript talvore
wine_transcript metrics/dos_transcripts/worked_example_white.transcript talvore-dos
wine_transcript uncertainty/transcripts/worked_pass.transcript talvores
wine_transcript uncertainty/dos_transcripts/worked_pass.transcript talvores-dos
"$python" batch/run_golden.py batch/golden/eyes_csv.case -- \
  setarch -R wine "$root/talvore-batch.exe"
# The zip's own table, as its README runs it, against the Linux program.
(cd "$root" &&
   setarch -R wine talvore-batch.exe 'examples\eyes.csv' >"$work/wine-eyes.csv" \
     2>"$work/wine-eyes.err") || true
(cd "$root" && "$source/$build/batch/talvore-batch" examples/eyes.csv >"$work/linux-eyes.csv" \
   2>/dev/null) || true
cmp "$work/wine-eyes.csv" "$work/linux-eyes.csv" ||
  { echo "talvore-batch.exe on examples\\eyes.csv differs from talvore-batch"; exit 1; }
same_version "talvore-batch.exe --version" \
  "$(setarch -R wine "$root/talvore-batch.exe" --version | tr -d '\r' | sed 's/.* //')"
stop_wine

echo "-- the zip's page, from file:// in Chromium"
"$python" web/page_test.py --page "$root/talvore.html" --bin "$build" --out "$work/page" \
  --chromium "$chromium" --chromedriver "$chromedriver" \
  PageTest.test_worked_example_matches_the_dialogue_and_the_batch_tool \
  PageTest.test_table_download_is_byte_identical_to_the_batch_tool \
  PageTest.test_nothing_is_requested_from_outside_the_file 2>"$work/page.log" ||
  { cat "$work/page.log"; exit 1; }

# The version the page tells in its printed report, after the worked example.
page_version=$(cd "$source/web" &&
               "$python" - "$root/talvore.html" "$chromium" "$chromedriver" "$work/page" <<'PAGE'
import argparse, pathlib, sys
from selenium.webdriver.support.ui import WebDriverWait
import page_test
page, chromium, chromedriver, out = sys.argv[1:]
page_test.settings = argparse.Namespace(chromium=chromium, chromedriver=chromedriver)
driver = page_test.start_browser(out)
try:
    driver.get(pathlib.Path(page).as_uri())
    WebDriverWait(driver, 30).until(
        lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
    page_test.PageTest.fill(argparse.Namespace(driver=driver), "0.1", "0.3", "5")
    facts = driver.execute_script(
        "return [...document.querySelectorAll('#report_facts dd')].map(e => e.textContent)")
    print(next(fact for fact in facts if fact.startswith("talvore ")).split()[1])
finally:
    driver.quit()
PAGE
)
same_version "the zip's page (its printed report)" "$page_version"

echo "-- the wheel and the sdist, each in a fresh venv"
python_check() {
  (cd "$outside" && env -u PYTHONPATH "$1/bin/python" -c '
import talvore
assert "/site-packages/talvore/" in talvore.__file__, talvore.__file__
assert float(talvore.evaluate(0.1, 0.3, 5, "white").max_mt_8).hex() == "0x1.c8fa020000000p-2"
print(talvore.__version__)')
}
wheels=("$dist"/talvore-"$version"-*.whl)
"$python" -m venv --system-site-packages "$work/wheel"
"$work/wheel/bin/pip" install -q --no-index --no-deps "${wheels[0]}"
same_version "talvore.__version__ (wheel)" "$(python_check "$work/wheel")"
"$python" -m venv --system-site-packages "$work/sdist"
TALVORE_PACKAGE_BUILD_DIR=$work/sdist-build \
  "$work/sdist/bin/pip" install -q --no-index --no-build-isolation "$dist/talvore-$version.tar.gz" \
  >"$work/sdist.log" 2>&1 || { cat "$work/sdist.log"; exit 1; }
same_version "talvore.__version__ (sdist)" "$(python_check "$work/sdist")"

echo "-- the Octave archive, through pkg install"
octave_prefix=$work/octave
mkdir -p "$octave_prefix"
same_version "pkg install talvore-octave-$version.tar.gz" "$(octave_check "
    pkg prefix $octave_prefix/share $octave_prefix/arch;
    pkg local_list $octave_prefix/list;
    pkg global_list $octave_prefix/global-list;
    pkg install -local $PWD/$dist/talvore-octave-$version.tar.gz;
    pkg load talvore")"

echo "-- the checksums"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS)
diff <(ls "$dist" | grep -vx SHA256SUMS) <(awk '{print $2}' "$dist/SHA256SUMS") ||
  { echo "SHA256SUMS does not list the files of $dist"; exit 1; }

# Each file named with the version, and the version each file says.
for file in "talvore-$version.html" "$zip_name.zip" "talvore-$version.tar.gz" \
            "talvore-octave-$version.tar.gz" "talvore-$version-notes.md" "${wheels[0]##*/}"; do
  [ -f "$dist/$file" ] || { echo "no $file in $dist"; exit 1; }
done
same_version "the release notes' title" \
  "$(head -n 1 "$dist/talvore-$version-notes.md" | awk '{print $3}')"
tar -xzf "$dist/talvore-octave-$version.tar.gz" -C "$work" "talvore-$version/DESCRIPTION"
same_version "the Octave DESCRIPTION" \
  "$(sed -n 's/^Version: //p' "$work/talvore-$version/DESCRIPTION")"
same_version "the sdist's PKG-INFO" \
  "$(tar -xzOf "$dist/talvore-$version.tar.gz" "talvore-$version/PKG-INFO" |
     sed -n 's/^Version: //p')"

echo "versions:"
cat "$versions"
if awk -v v="$version" '$NF != v { bad = 1 } END { exit !bad }' "$versions"; then
  echo "not every file carries version $version"
  exit 1
fi

if [ "$reproduce" = 1 ]; then
  echo "-- the second build, in $again"
  status=0
  wait "$again_pid" || status=$?
  again_pid=
  [ $status -eq 0 ] || { tail -n 60 "$again.log"; exit 1; }
  differing=()
  for file in $(ls "$dist"); do
    cmp -s "$dist/$file" "$again/build/dist/$file" || differing+=("$file")
  done
  [ "$(ls "$again/build/dist")" = "$(ls "$dist")" ] ||
    { echo "the second build made other files: $(ls "$again/build/dist")"; exit 1; }
  if [ ${#differing[@]} -gt 0 ]; then
    for file in "${differing[@]}"; do
      diffoscope --text - "$dist/$file" "$again/build/dist/$file" | head -n 80 || true
    done
    echo "not reproducible: ${differing[*]}"
    exit 1
  fi
  echo "the second build's $(ls "$dist" | wc -l) files are the first's, byte for byte"
  rm -rf "$again" "$again.log"
fi
echo "release stage: $((SECONDS - started)) s"
