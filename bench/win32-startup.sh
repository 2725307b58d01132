#!/usr/bin/env bash
# Start-up of tamsurin.exe under Wine against the floors it is measured by, built the same way as the
# program (this project's cross build, release flags): the bare Win32 window, and the bare window
# with the version-6 common controls and the program's manifest ("bare-comctl", the floor the goal
# is set against). With the start-up harness of the shared bench (start to a mapped, painted and
# settled window), one round at a time with the order turned every round
# (bench/startup/alternate.py), on an X server and window manager of its own, in a warm Japanese
# prefix. By hand, not in CI:
#     bench/win32-startup.sh <Windows build directory> <path to startup-to-map.c> [rounds [variant.exe...]]
# The build directory is a cross build of the program (cmake/mingw-w64.cmake); the floors are built
# in it too. Variants (other builds of tamsurin.exe) run in the same rounds, each under its file
# name, for comparing a change within one run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmake -S "$here/.." -B "$1" -DTAMSURIN_BENCH=ON >/dev/null
cmake --build "$1" --target tamsurin win32-bare win32-bare-comctl >/dev/null
build="$(cd "$1" && pwd)"
harness_source="$2"
rounds="${3:-21}"
variants=("${@:4}")
work="$build/bench-startup"
mkdir -p "$work"
# The harness's own warnings are not ours to fix.
cc -O2 -o "$work/startup-to-map" "$harness_source" -lX11 -lXdamage -lXfixes
cp "$build/bench/win32-bare.exe" "$build/bench/win32-bare-comctl.exe" "$build/tamsurin.exe" "$work/"
cp "$here/../assets/search.lst" "$work/"
ls -l "$work/win32-bare.exe" "$work/win32-bare-comctl.exe" "$work/tamsurin.exe"
commands=(-L bare-comctl -c "wine $work/win32-bare-comctl.exe" -L bare -c "wine $work/win32-bare.exe"
          -L tamsurin -c "wine $work/tamsurin.exe")
for variant in "${variants[@]}"; do
    name="$(basename "$variant" .exe)"
    mkdir -p "$work/$name"
    cp "$variant" "$work/$name/tamsurin.exe"
    cp "$here/../assets/search.lst" "$work/$name/"
    commands+=(-L "$name" -c "wine $work/$name/tamsurin.exe")
done

run() {
    source "$here/../scripts/lib/wine-prefix.sh"
    wine_prefix "$build/wine-bench" ja_JP.UTF-8
    trap wine_prefix_stop EXIT
    python3 "$here/startup/alternate.py" "$work/startup-to-map" "$rounds" 3 -- -d "$DISPLAY" -T Tamsurin \
        -m paint "$@"
}
export -f run
export build work here rounds
bash "$here/../tests/e2e-wine/with-display.sh" bash -c 'run "$@"' run "${commands[@]}"
