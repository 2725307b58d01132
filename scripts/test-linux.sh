#!/usr/bin/env bash
# The Linux build with sanitizers, and its tests. Then the program the packages ship (Release, made
# by scripts/package.sh and unpacked) through the end-to-end tests, on X and on Wayland, the list
# changed while it runs, real browsers, the accessibility bus, and the load test: what the
# sanitizers' slowness hides (a key's timing, a close straight after a press) shows there.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
build=build/linux-asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMSURIN_SANITIZE=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j2 --timeout 300

# A failed package build shows its own output: the reason is in it.
package_output=$(scripts/package.sh --linux-only) || { printf '%s\n' "$package_output" >&2; exit 1; }
tarball=$(sed -n 's/^Made \(.*\.tar\.gz\)$/\1/p' <<<"$package_output")
[ -f "$tarball" ] || { echo "test-linux.sh: no Linux package was made" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -C "$work" -xzf "$tarball"
program="$work/tamsurin/tamsurin"
shots=build/release-e2e
# Every run goes ahead when one fails, so one report shows all that fails.
status=0
echo "The shipped program ($tarball), end to end:"
python3 tests/e2e/linux_e2e.py "$program" tests/qt/lsan.supp "$shots" || status=1
python3 tests/e2e-wayland/wayland_e2e.py "$program" tests/qt/lsan.supp "$shots" || status=1
bash tests/e2e/listfile_e2e.sh linux "$program" tests/qt/lsan.supp || status=1
# The hand-over to real browsers and to a screen reader's bus, at the shipped program's own pace.
python3 tests/e2e/browser_e2e.py "$program" tests/qt/lsan.supp || status=1
python3 tests/e2e/accessibility_e2e.py "$program" tests/qt/lsan.supp || status=1
echo "The shipped program under load:"
python3 tests/e2e/linux_e2e.py "$program" tests/qt/lsan.supp "$shots" load || status=1
exit "$status"
