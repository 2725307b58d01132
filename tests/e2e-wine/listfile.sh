#!/usr/bin/env bash
# The Windows program's list file changed while its window is open (a hand edit, a second window),
# under Wine, on the X server that with-display.sh started:
#     listfile.sh <Windows build directory>
# The steps are the Linux program's (tests/e2e/listfile_e2e.sh); this sets up the Wine prefix.
set -Eeuo pipefail
# Under set -e a failing command would end the script without a word: name it.
trap 'echo "listfile.sh: line $LINENO failed (exit $?): $BASH_COMMAND" >&2' ERR
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/wine-prefix.sh"
wine_prefix "$build/wine-e2e" ja_JP.UTF-8
trap wine_prefix_stop EXIT
bash "$here/../e2e/listfile_e2e.sh" wine "$build/tamsurin.exe"
