#!/usr/bin/env bash
# A list at a drive's root: a drive letter of the test's own Wine prefix mapped to a scratch folder,
# for the Win32 layer's tests Win32DriveRoot.*; the letter goes again at the end.
# Usage: drive_root.sh <wine> <test program> <scratch dir>
set -euo pipefail
wine="$1" program="$2" scratch="$3"
devices="${WINEPREFIX:-$HOME/.wine}/dosdevices"
letter=""
for candidate in t u v w x y s r q p o n m l k j i h g f e; do
    if [ ! -e "$devices/$candidate:" ] && [ ! -L "$devices/$candidate:" ]; then
        letter=$candidate
        break
    fi
done
[ -n "$letter" ] || { echo "SKIPPED: no free drive letter in $devices"; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
ln -s "$scratch" "$devices/$letter:"
trap 'rm -f "$devices/$letter:"; rm -rf "$scratch"' EXIT
TAMSURIN_DRIVE="${letter^^}:" TAMSURIN_DRIVE_FOLDER="Z:${scratch//\//\\}" \
    "$wine" "$program" --gtest_filter='Win32DriveRoot.*'
