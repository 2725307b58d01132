#!/usr/bin/env bash
# A Wine prefix for running the Windows build's programs, made non-interactively. Source it:
#
#     source scripts/lib/wine-prefix.sh
#     wine_prefix <prefix directory> <LANG>      # e.g. build/windows/wine-en en_US.UTF-8
#
# wine_prefix exports WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES and LANG/LC_ALL (wine_env),
# creates the prefix on first use (wineboot -i; the font replacement that shows Japanese; no crash
# dialog, so a crashing program exits instead of waiting), starts a persistent wineserver for it and
# runs one warm-up program, so that later programs start in a fraction of a second. Use one prefix per
# LANG: switching one prefix between a 932 and a 1252 locale rewrites its font setup.
#
#     wine_prefix_stop                            # stops the wineserver of the current WINEPREFIX
#
# The caller stops the server at the end (for example in an EXIT trap). Programs that show windows
# need DISPLAY set before wine_prefix is called: the warm-up starts the prefix's desktop process,
# which stays on the display (or lack of one) that it found, as long as the server runs.

# The settings of every Wine run of ours, as NAME=value words (for `env -i` too): 64-bit, quiet,
# and no Mono or Gecko installer asked for.
wine_settings=(WINEARCH=win64 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")

# Exports those settings with WINEPREFIX and LANG/LC_ALL; makes nothing and starts no server.
wine_env() {  # prefix directory, LANG
    export WINEPREFIX="$1" "${wine_settings[@]}" LANG="$2" LC_ALL="$2"
}

wine_prefix() {
    local dir="$1" lang="$2"
    mkdir -p "$dir"
    dir="$(cd "$dir" && pwd)"
    wine_env "$dir" "$lang"
    local stamp="$dir/.tamsurin-prefix-ready"
    wineserver -p 2>/dev/null || true  # fails only when this prefix's server is running already
    if [ ! -f "$stamp" ]; then
        if ! wineboot -i </dev/null >"$dir/.wineboot.out" 2>&1; then
            echo "wine_prefix: wineboot could not make the prefix $dir:" >&2
            cat "$dir/.wineboot.out" >&2
            return 1
        fi
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' \
            /t REG_SZ /d IPAPGothic /f </dev/null >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
            /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
        touch "$stamp"
    fi
    # The warm-up: the first program of a server starts its helper processes.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_prefix_stop() {
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
}
