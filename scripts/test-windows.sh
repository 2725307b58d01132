#!/usr/bin/env bash
# The Windows build (mingw-w64, one static .exe per program) and its tests under Wine: the tests
# that need no display (label "console") in a warmed-up Western prefix (code page 1252), the others
# (the window's, which start an X server of their own) in a fresh server of that prefix, the
# code-page tests again in a Japanese prefix (932), then the window's end-to-end tests.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
build=build/windows
quietly cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTAMSURIN_QT=OFF \
    -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_WERROR=ON
cmake --build "$build"

source scripts/lib/wine-prefix.sh
western="$PWD/$build/wine-en"
japanese="$PWD/$build/wine-ja"
stop_servers() {
    for prefix in "$western" "$japanese"; do
        if [ -d "$prefix" ]; then WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; fi
    done
}
trap stop_servers EXIT
ctest_run() { ctest --test-dir "$build" --output-on-failure -j2 --timeout 300 "$@"; }

(
    unset DISPLAY  # one display for the whole server; the console tests need none
    wine_prefix "$western" en_US.UTF-8
    ctest_run --no-tests=error -L console
)
stop_servers
(
    # Wine's desktop process keeps the display on which the server started it, and a persistent
    # server's helpers would hold ctest's output open: no persistent server and no warm-up here,
    # so that each test's own X server is the one its windows go to.
    wine_env "$western" en_US.UTF-8
    ctest_run --no-tests=ignore -LE console
)
stop_servers
(
    unset DISPLAY
    wine_prefix "$japanese" ja_JP.UTF-8
    ctest_run --no-tests=error -L console -R 'CodePage|ListFile'
)
stop_servers

bash scripts/test-windows-e2e.sh
