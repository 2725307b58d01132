#!/usr/bin/env bash
# The Windows program's list file changed while its window is open (a hand edit, a second window),
# under Wine, on the X server that with-display.sh started:
#     listfile.sh <Windows build directory>
# The steps are the Linux program's (tests/e2e/listfile_e2e.sh); this sets up the Wine prefix.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/errtrap.sh"
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/lib/wine-prefix.sh"
wine_prefix "$build/wine-e2e" ja_JP.UTF-8
trap wine_prefix_stop EXIT
bash "$here/../e2e/listfile_e2e.sh" wine "$build/tamsurin.exe"
