#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 96 dpi) with a window manager (openbox: without
# one Wine takes about 2 s to close each window), then stops both. The Wine prefix and its server
# come from the caller's environment.
#
#     with-display.sh <command> [arguments...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/display.sh"

start_display
trap stop_display EXIT
"$@"
