#!/bin/sh
# Installs Tamsurin for the current user: copies this folder to a folder of the user's own (the
# program writes its list, search.lst, beside itself, so never a system directory) and registers
# the desktop entry and the icons in the user's data directory.
#
#     ./install.sh [folder]        default: ~/.local/opt/tamsurin
#
# An existing search.lst in the folder is the user's list: it is kept, never overwritten.
set -eu
# A CDPATH of the user's would send cd elsewhere (and make it print where it went).
unset CDPATH

usage() { echo "usage: $0 [folder]   (default: \$HOME/.local/opt/tamsurin)" >&2; exit 2; }
case "${1:-}" in -h|--help|-*) usage ;; esac
[ $# -le 1 ] || usage
if [ -z "${HOME:-}" ]; then
    echo "install.sh: HOME is not set, so there is no home folder to install into or to add the menu entry to: set HOME to your home folder and run it again" >&2
    exit 1
fi

source_dir=$(cd -P -- "$(dirname -- "$0")" && pwd -P)
target=${1:-$HOME/.local/opt/tamsurin}
case "$target" in /*) ;; *) target=$PWD/$target ;; esac
# A "%" in Exec's program path is written "%%", which GLib's launchers do not undo before they
# look for the program: the entry would silently be missing from the menu. A line break cannot be
# written in a desktop entry at all.
usable() {
    case "$1" in
        *%*|*"
"*) echo "install.sh: choose a folder whose path holds no \"%\" and no line break: $1" >&2; exit 1 ;;
    esac
}
usable "$target"
# XDG_DATA_HOME counts only when it is an absolute path.
case "${XDG_DATA_HOME:-}" in /*) data_home=$XDG_DATA_HOME ;; *) data_home=$HOME/.local/share ;; esac

for f in tamsurin tamsurin-launcher search.lst tamsurin.desktop tamsurin.png; do
    [ -f "$source_dir/$f" ] || { echo "install.sh: $f is missing beside this script" >&2; exit 1; }
done

mkdir -p "$target/icons"
target=$(cd -P -- "$target" && pwd -P)
usable "$target"
if [ "$(id -u)" -eq 0 ]; then
    echo "Running as root: Tamsurin goes into $target and into root's own menu ($data_home), for root only; other users run install.sh themselves."
fi

# Each file goes in under a temporary name and is then renamed over the old one: a running
# program keeps its old executable, and no file is ever left half-copied.
put() {  # source-path relative-target-path mode
    tmp="$target/$(dirname "$2")/.$(basename "$2").new.$$"
    cp "$1" "$tmp"
    chmod "$3" "$tmp"
    mv -f "$tmp" "$target/$2"
}

if [ "$target" != "$source_dir" ]; then
    put "$source_dir/tamsurin" tamsurin 755
    put "$source_dir/tamsurin-launcher" tamsurin-launcher 755
    for f in install.sh uninstall.sh; do put "$source_dir/$f" "$f" 755; done
    for f in readme.txt LICENSE tamsurin.desktop tamsurin.png; do
        [ -f "$source_dir/$f" ] && put "$source_dir/$f" "$f" 644
    done
    for f in "$source_dir"/icons/tamsurin-*.png; do
        [ -f "$f" ] && put "$f" "icons/${f##*/}" 644
    done
fi
if [ -e "$target/search.lst" ]; then
    echo "Kept your list: $target/search.lst"
else
    put "$source_dir/search.lst" search.lst 644
fi
: > "$target/.installed"  # tells uninstall.sh, when it runs from here, which folder is its own

# The desktop entry, with Exec pointing at the installed program. Exec's rules: the path in double
# quotes with \ " ` $ escaped by a backslash, and then every backslash doubled again as in any
# string value (so a backslash in the path becomes four).
apps="$data_home/applications"
mkdir -p "$apps"
exec_path=$(printf '%s' "$target/tamsurin" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
try_path=$(printf '%s' "$target/tamsurin" | sed -e 's/\\/\\\\/g')
entry="$apps/.tamsurin.desktop.new.$$"
EXEC_LINE="Exec=\"$exec_path\"" TRY_LINE="TryExec=$try_path" awk '
    /^Exec=/ { print ENVIRON["EXEC_LINE"]; print ENVIRON["TRY_LINE"]; next }
    { print }' "$source_dir/tamsurin.desktop" > "$entry"
mv -f "$entry" "$apps/tamsurin.desktop"

for png in "$target"/icons/tamsurin-*.png; do
    [ -f "$png" ] || continue
    size=${png##*/tamsurin-}; size=${size%.png}
    dir="$data_home/icons/hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    cp "$png" "$dir/.tamsurin.png.new.$$"
    mv -f "$dir/.tamsurin.png.new.$$" "$dir/tamsurin.png"
done

# The desktop's caches, where the tools are installed; menus pick the entry up without them too.
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" 2>/dev/null || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -f -t "$data_home/icons/hicolor" 2>/dev/null || true
fi

echo "Installed Tamsurin in $target"
echo "Desktop entry: $apps/tamsurin.desktop"
