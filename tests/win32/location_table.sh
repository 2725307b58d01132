#!/usr/bin/env bash
# The table of where the list lives, under Wine, with program folders the user may not write: Wine
# keeps no read-only state for a folder set from the Windows side, so this script makes them from
# the Unix side (0555, one holding a list, one without) and hands them to the tests. The tests run
# as the caller, or as "nobody" in a fresh Wine prefix of that user's own when the caller is root
# (root writes any folder).
# Usage: location_table.sh <wine> <core test program>
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/errtrap.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine-prefix.sh"  # wine_settings
wine="$1" program="$2"
# In the temporary folder: the build folder may be out of the user's reach.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-location.XXXXXX")"
chmod 0755 "$scratch"
# shellcheck disable=SC2317  # called from the EXIT trap
stop_server() { :; }
cleanup() {
    stop_server
    chmod -R u+w "$scratch" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
folders="$scratch/readonly"
mkdir -p "$folders/with-list" "$folders/without-list"
printf '\xef\xbb\xbfhttps://beside.test/?q=\r\n' >"$folders/with-list/search.lst"
chmod 0555 "$folders/with-list" "$folders/without-list"
cp "$program" "$scratch/tests.exe"
variables=(TAMSURIN_READONLY_PROGRAM_FOLDERS="Z:${folders//\//\\}")

if [ "$(id -u)" != 0 ]; then
    env "${variables[@]}" "$wine" "$scratch/tests.exe" --gtest_filter='ListLocationTable.*'
    exit
fi
home="$scratch/home"
mkdir "$home" "$home/tmp"
chown -R nobody:nogroup "$home"
chmod 0700 "$home"
as_nobody() {
    runuser -u nobody -- env -i PATH="$PATH" HOME="$home" TMPDIR="$home/tmp" WINEPREFIX="$home/prefix" \
        "${wine_settings[@]}" LANG=C.UTF-8 "$@"
}
if ! as_nobody wineboot -i </dev/null >"$scratch/wineboot.out" 2>&1; then
    echo "location_table.sh: wineboot could not make the prefix for \"nobody\":" >&2
    cat "$scratch/wineboot.out" >&2
    exit 1
fi
stop_server() { as_nobody wineserver -k 2>/dev/null || true; }
as_nobody wineserver -w
as_nobody "${variables[@]}" "$wine" "$scratch/tests.exe" --gtest_filter='ListLocationTable.*'
