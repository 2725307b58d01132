#!/usr/bin/env bash
# The Windows build (mingw-w64, one static .exe per program) and its tests under Wine: every test in
# a Western prefix (code page 1252), then the code-page tests again in a Japanese one (932), then
# the window's end-to-end tests when they are there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTAMSURIN_QT=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"

source scripts/wine-prefix.sh
western="$PWD/$build/wine-en"
japanese="$PWD/$build/wine-ja"
stop_servers() {
    for prefix in "$western" "$japanese"; do
        [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    done
}
trap stop_servers EXIT

(
    wine_prefix "$western" en_US.UTF-8
    ctest --test-dir "$build" --output-on-failure -j2 --timeout 120 --no-tests=error
)
(
    wine_prefix "$japanese" ja_JP.UTF-8
    ctest --test-dir "$build" --output-on-failure -j2 --timeout 120 --no-tests=error \
        -R 'CodePage|ListFile'
)
stop_servers

if [ -x scripts/test-windows-e2e.sh ]; then scripts/test-windows-e2e.sh; fi
