#!/usr/bin/env bash
# The Linux build with sanitizers, and its tests. Then the Release program as CMake installs it (the
# install rules the packages are made from, into a staging folder of this run's own) through the
# end-to-end tests, on X and on Wayland, the list changed while it runs, real browsers, the
# accessibility bus, and the load test: what the sanitizers' slowness hides (a key's timing, a close
# straight after a press) shows there. The packages themselves are scripts/test-packages.sh's.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
source scripts/lib/privileges.sh

build=build/linux-asan
quietly cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMSURIN_SANITIZE=ON -DTAMSURIN_WERROR=ON
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ctest --test-dir "$build" --output-on-failure -j2 --timeout 300 --output-junit linux-asan.xml || status=1
# An ordinary user's run skips the cases that only root can show (another user's list saved, a
# mount namespace of the test's own): with sudo they run again as root, as CI runs them.
run_root_only_tests "$build" "$build/linux-asan.xml" || status=1

release=build/linux-release
quietly cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_TESTS=OFF -DTAMSURIN_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$release"
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Everything the install rules put under the prefix, run from where they put it.
quietly cmake --install "$release" --prefix "$work/usr"
program="$work/usr/bin/tamsurin"
[ -x "$program" ] || { echo "test-linux.sh: cmake --install put no program at $program" >&2; exit 1; }
shots=build/release-e2e
mkdir -p "$shots"
# Every run goes ahead when one fails, so one report shows all that fails.
echo "The Release program as installed ($program), end to end:"
python3 tests/e2e/linux_e2e.py "$program" tests/qt/lsan.supp "$shots" || status=1
python3 tests/e2e-wayland/wayland_e2e.py "$program" tests/qt/lsan.supp "$shots" || status=1
bash tests/e2e/listfile_e2e.sh linux "$program" tests/qt/lsan.supp || status=1
# The hand-over to real browsers and to a screen reader's bus, at the Release program's own pace.
python3 tests/e2e/browser_e2e.py "$program" tests/qt/lsan.supp || status=1
python3 tests/e2e/accessibility_e2e.py "$program" tests/qt/lsan.supp || status=1
echo "The Release program under load:"
python3 tests/e2e/linux_e2e.py "$program" tests/qt/lsan.supp "$shots" load || status=1
exit "$status"
