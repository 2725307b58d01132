#!/usr/bin/env bash
# A folder without the right to create files (0555) holding a list that anyone may write (0666),
# as an unprivileged user sees it through Wine: the Win32 layer's Win32ReadOnlyFolder.* tests, once
# as they are and once under a file size limit that stops the write part way. Then a folder where
# files may be created but another user's list not replaced (sticky, 1777, as /tmp): written in
# place too.
# Usage: readonly_folder.sh <wine> <test program>
# Root passes every permission check, so as root (as in CI) the tests run as "nobody", in a Wine
# prefix of that user's own, made afresh in this run's scratch folder (about 20 s): nothing is kept
# between runs, so a fresh machine and a used one run alike. Otherwise in the caller's prefix.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/errtrap.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine-prefix.sh"  # wine_settings
wine="$1" program="$2"
# In the temporary folder: the build folder may be out of the user's reach.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-readonly-folder.XXXXXX")"
mkdir "$scratch/folder"
chmod 0755 "$scratch"
# shellcheck disable=SC2317  # called from the EXIT trap
stop_server() { :; }
# shellcheck disable=SC2317  # called from the EXIT trap
cleanup() {
    stop_server
    chmod 0755 "$scratch/folder" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
cp "$program" "$scratch/tests.exe"
folder="Z:${scratch//\//\\}\\folder"

# Runs its arguments (variable assignments, then a command) as "nobody" in that user's prefix.
as_nobody() {
    runuser -u nobody -- env -i PATH="$PATH" HOME="$home" WINEPREFIX="$home/prefix" \
        "${wine_settings[@]}" "$@"
}

# <variable the tests take the folder from> <file size limit in bytes, or 0> <gtest filter>
run_as_user() {
    local variable="$1" limit="$2" filter="$3"
    # shellcheck disable=SC2016  # expanded by the inner sh, not here
    local cmd=(sh -c 'if [ "$0" != 0 ]; then ulimit -f $(($0 / 512)); trap "" XFSZ; fi; exec "$@"' "$limit"
               "$wine" "$scratch/tests.exe" --gtest_filter="$filter")
    local env=("$variable=$folder")
    [ "$limit" != 0 ] && env+=(TAMSURIN_FILE_SIZE_LIMIT="$limit")
    if [ "$(id -u)" = 0 ]; then
        as_nobody LANG=C.UTF-8 "${env[@]}" "${cmd[@]}"
    else
        env "${env[@]}" "${cmd[@]}"
    fi
}

if [ "$(id -u)" = 0 ]; then
    # Wine wants a prefix that belongs to the user who runs it, in a folder that user can reach.
    home="$scratch/home"
    mkdir "$home"
    chown nobody:nogroup "$home"
    chmod 0700 "$home"
    if ! as_nobody wineboot -i </dev/null >"$scratch/wineboot.out" 2>&1; then
        echo "readonly_folder.sh: wineboot could not make the prefix for \"nobody\":" >&2
        cat "$scratch/wineboot.out" >&2
        exit 1
    fi
    # wineboot returns while the server it started is still running; -p would then fail (exit 2)
    # for a server that is already there. Wait for it to end, then start the persistent one.
    as_nobody wineserver -w
    # A server started here, without the file size limit, serves both runs.
    as_nobody wineserver -p
    # shellcheck disable=SC2317  # called from the EXIT trap
    stop_server() { as_nobody wineserver -k 2>/dev/null || true; }
fi

status=0
printf 'https://old.example/?q=\r\n#https://kept.example/?q=\r\n' >"$scratch/folder/search.lst"
chmod 0666 "$scratch/folder/search.lst"
chmod 0555 "$scratch/folder"
run_as_user TAMSURIN_READONLY_FOLDER 0 'Win32ReadOnlyFolder.ListIsWrittenInPlace' || status=1
run_as_user TAMSURIN_READONLY_FOLDER 65536 \
    'Win32ReadOnlyFolder.InPlaceWriteFailingPartWayPutsTheOldBytesBack' || status=1
if [ "$(id -u)" = 0 ]; then  # the list belongs to root, the saver is "nobody"
    chmod 1777 "$scratch/folder"
    run_as_user TAMSURIN_STICKY_FOLDER 0 'Win32StickyFolder.*' || status=1
fi
exit "$status"
