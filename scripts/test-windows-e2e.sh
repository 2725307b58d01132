#!/usr/bin/env bash
# The Windows program end to end under Wine: its own X server (Xvfb) and window manager, a Japanese
# Wine prefix, the clipboard set from X, keys typed with xdotool and the addresses recorded by a
# handler of the test's own. Uses the Windows build of scripts/test-windows.sh (built here when it
# is not there yet). The screenshot lands in <build>/e2e-wine/screenshot.png.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
build=${1:-build/windows}
if [ ! -f "$build/build.ninja" ]; then
    quietly cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTAMSURIN_QT=OFF \
        -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_WERROR=ON
fi
cmake --build "$build" --target tamsurin tamsurin_e2e_recorder tamsurin_e2e_clipholder
status=0
bash tests/e2e-wine/with-display.sh bash tests/e2e-wine/run.sh "$build" || status=1
# The list file changed while a window is open: a hand edit, two windows on one list.
bash tests/e2e-wine/with-display.sh bash tests/e2e-wine/listfile.sh "$build" || status=1
exit "$status"
