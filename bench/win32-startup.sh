#!/usr/bin/env bash
# Start-up of tamsurin.exe under Wine against a bare Win32 window built the same way, with the
# start-up harness of the shared bench (start to a mapped, painted and settled window), on an X
# server and window manager of its own, in a warm Japanese prefix. By hand, not in CI:
#     bench/win32-startup.sh <Windows build directory> <path to startup-to-map.c> [rounds [variant.exe...]]
# Variants (other builds of tamsurin.exe) run interleaved with the two, each under its file name, for
# comparing a change within one run.
set -euo pipefail
build="$(cd "$1" && pwd)"
harness_source="$2"
rounds="${3:-21}"
variants=("${@:4}")
here="$(cd "$(dirname "$0")" && pwd)"
work="$build/bench-startup"
mkdir -p "$work"
cc -O2 -Wall -o "$work/startup-to-map" "$harness_source" -lX11 -lXdamage -lXfixes
x86_64-w64-mingw32-gcc-posix -O2 -static -municode -mwindows -s -o "$work/win32-bare.exe" "$here/win32-bare.c"
cp "$build/tamsurin.exe" "$work/"
cp "$here/../assets/search.lst" "$work/"
ls -l "$work/win32-bare.exe" "$work/tamsurin.exe"
extra=""
for variant in "${variants[@]}"; do
    name="$(basename "$variant" .exe)"
    mkdir -p "$work/$name"
    cp "$variant" "$work/$name/tamsurin.exe"
    cp "$here/../assets/search.lst" "$work/$name/"
    extra+=" -L $(printf '%q' "$name") -c $(printf '%q' "wine $work/$name/tamsurin.exe")"
done

run() {
    source "$here/../scripts/lib/wine-prefix.sh"
    wine_prefix "$build/wine-bench" ja_JP.UTF-8
    trap wine_prefix_stop EXIT
    eval "\"\$work/startup-to-map\" -d \"\$DISPLAY\" -T Tamsurin -n \"\$rounds\" -w 3 -m paint \
        -L bare -c \"wine \$work/win32-bare.exe\" -L tamsurin -c \"wine \$work/tamsurin.exe\" $extra"
}
export -f run
export build work here rounds extra
bash "$here/../tests/e2e-wine/with-display.sh" bash -c run
