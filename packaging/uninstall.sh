#!/bin/sh
# Removes what install.sh added: the program's files in its folder, the desktop entry and the
# icons. Your list, search.lst, stays unless you ask for it to go with --remove-list; the folder
# itself goes only when nothing else is left in it.
#
#     ./uninstall.sh [--remove-list] [folder]
#
# The folder: the one this script sits in when it was installed there, else the one given, else
# ~/.local/opt/tamsurin (install.sh's default).
set -eu
# A CDPATH of the user's would send cd elsewhere (and make it print where it went).
unset CDPATH

usage() { echo "usage: $0 [--remove-list] [folder]" >&2; exit 2; }
# A path as the shell takes it back, for the commands this script suggests.
quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
remove_list=no
while [ $# -gt 0 ]; do
    case "$1" in
        --remove-list) remove_list=yes ;;
        -h|--help|-*) usage ;;
        *) [ -z "${folder:-}" ] || usage; folder=$1 ;;
    esac
    shift
done

if [ -z "${HOME:-}" ]; then
    echo "uninstall.sh: HOME is not set, so there is no home folder to find Tamsurin and its menu entry in: set HOME to your home folder and run it again" >&2
    exit 1
fi

here=$(cd -P -- "$(dirname -- "$0")" && pwd -P)
if [ -z "${folder:-}" ]; then
    if [ -f "$here/.installed" ]; then folder=$here; else folder=$HOME/.local/opt/tamsurin; fi
fi
case "${XDG_DATA_HOME:-}" in /*) data_home=$XDG_DATA_HOME ;; *) data_home=$HOME/.local/share ;; esac

if [ -d "$folder" ]; then
    folder=$(cd -P -- "$folder" && pwd -P)
    if [ ! -f "$folder/.installed" ]; then
        echo "uninstall.sh: $folder holds no installed Tamsurin; its files are left alone" >&2
    else
        # Only the package's own names: anything else in the folder is the user's.
        for f in tamsurin tamsurin-launcher readme.txt LICENSE tamsurin.desktop tamsurin.png install.sh uninstall.sh; do
            rm -f "$folder/$f"
        done
        rm -f "$folder"/icons/tamsurin-*.png
        rmdir "$folder/icons" 2>/dev/null || true
        if [ "$remove_list" = yes ]; then
            rm -f "$folder/search.lst" "$folder/.installed"
        elif [ -e "$folder/search.lst" ]; then
            # The mark stays with the kept list, so that a later --remove-list may still take it.
            echo "Kept your list: $folder/search.lst"
            if [ "$folder" = "$here" ]; then
                # This script has just removed itself: the way left is by hand.
                echo "To remove it too: rm $(quoted "$folder/search.lst") $(quoted "$folder/.installed") && rmdir $(quoted "$folder")"
            else
                echo "To remove it too: $(quoted "$here/uninstall.sh") --remove-list $(quoted "$folder")"
            fi
        else
            rm -f "$folder/.installed"
        fi
        rmdir "$folder" 2>/dev/null || true
    fi
fi

rm -f "$data_home/applications/tamsurin.desktop"
for dir in "$data_home"/icons/hicolor/*/apps; do
    rm -f "$dir/tamsurin.png"
done
if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$data_home/applications" ]; then
    update-desktop-database -q "$data_home/applications" 2>/dev/null || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -d "$data_home/icons/hicolor" ]; then
    gtk-update-icon-cache -q -f -t "$data_home/icons/hicolor" 2>/dev/null || true
fi
if [ "$(id -u)" -eq 0 ]; then
    echo "Ran as root: removed root's own menu entry ($data_home); other users' copies are theirs to remove."
fi
echo "Tamsurin is uninstalled."
