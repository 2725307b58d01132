#!/usr/bin/env bash
# Where the Windows program's start goes, from inside the process: a build with the start-up trace
# (TAMSURIN_STARTUP_TRACE) started several times under Wine on an X server and window manager of its
# own, in a warm Japanese prefix, with a text on the clipboard; each start is closed once its message
# queue has first run empty. Prints the median of every mark (milliseconds since the process was
# created, and the process's CPU time by then). By hand, not in CI:
#     bench/win32-trace.sh [trace build directory] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/windows-trace}"
runs="${2:-9}"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTAMSURIN_QT=OFF \
    -DTAMSURIN_TESTS=OFF -DTAMSURIN_STARTUP_TRACE=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tamsurin >/dev/null
build="$(cd "$build" && pwd)"
work="$build/bench-trace"
rm -rf "$work"
mkdir -p "$work"
cp "$build/tamsurin.exe" assets/search.lst "$work/"

run() {
    source scripts/lib/wine-prefix.sh
    wine_prefix "$build/wine-bench" ja_JP.UTF-8
    printf '%s' '日本語 テキスト' | xclip -quiet -selection clipboard >/dev/null 2>&1 &
    local holder=$! i
    trap 'kill $holder 2>/dev/null; wine_prefix_stop' EXIT
    for ((i = 0; i < runs; i++)); do
        (cd "$work" && exec wine tamsurin.exe 2>"$work/trace-$i.txt" </dev/null) &
        local app=$! waited=0
        until grep -q 'queue empty' "$work/trace-$i.txt" 2>/dev/null || ((waited > 200)); do
            sleep 0.05
            waited=$((waited + 1))
        done
        wmctrl -c Tamsurin 2>/dev/null || true
        wait "$app" || true
    done
}
export -f run
export build work runs
bash tests/e2e-wine/with-display.sh bash -c run
# The median of each mark over the runs, in the order of the marks.
cat "$work"/trace-*.txt | grep '^startup-trace' | awk '
    { sub(/^startup-trace +/, ""); t = $1; c = $4; sub(/\)$/, "", c)
      name = $0; sub(/^[^)]*\) /, "", name)
      if (!(name in seen)) { seen[name] = ++n; order[n] = name }
      k = ++count[name]; times[name, k] = t; cpus[name, k] = c }
    function median(arr, name, k,   i, j, v, tmp) {
      for (i = 1; i <= k; i++) v[i] = arr[name, i] + 0
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { tmp = v[i]; v[i] = v[j]; v[j] = tmp }
      return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2 }
    END { printf "%-42s %10s %10s %4s\n", "mark (median over runs)", "ms", "cpu ms", "n"
          for (i = 1; i <= n; i++) { m = order[i]
            printf "%-42s %10.1f %10.1f %4d\n", m, median(times, m, count[m]), median(cpus, m, count[m]), count[m] } }'
