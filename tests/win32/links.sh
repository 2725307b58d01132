#!/usr/bin/env bash
# Symbolic links as Wine meets them: Unix links, made here, seen by the Win32 layer's tests
# (Win32UnixLinks.*), then checked from this side: writing through a link keeps the link.
# Usage: links.sh <wine> <test program> <scratch dir>
set -euo pipefail
wine="$1" program="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch/folder" "$scratch/sub" "$scratch/programs/app"
cd "$scratch"
printf 'https://example.com/?q=\r\n' >target.lst
ln -s target.lst search.lst
ln -s search.lst chain.lst
ln -s folder to-folder.lst
ln -s nothing.lst dangling.lst
printf 'a\r\n' >sub/inner.lst
ln -s sub/inner.lst relative.lst
ln -s programs to-programs
ln -s programs/app to-app
cd /
TAMSURIN_LINKS="Z:${scratch//\//\\}" "$wine" "$program" --gtest_filter='Win32UnixLinks.*'
failed=0
for link in search.lst chain.lst to-folder.lst relative.lst; do
    [ -L "$scratch/$link" ] || { echo "FAILED: $link is no longer a symbolic link"; failed=1; }
done
[ "$(readlink "$scratch/search.lst")" = target.lst ] || { echo "FAILED: search.lst moved"; failed=1; }
# shellcheck disable=SC2015  # either test failing is the fault
[ -d "$scratch/folder" ] && [ -z "$(ls -A "$scratch/folder")" ] || { echo "FAILED: folder changed"; failed=1; }
# shellcheck disable=SC2010,SC2143  # any name left, however odd, still fails this; a grep -q could end ls early
[ -z "$(ls -A "$scratch" | grep -v -x -e target.lst -e search.lst -e chain.lst -e to-folder.lst \
        -e dangling.lst -e relative.lst -e folder -e sub -e programs -e to-programs -e to-app)" ] || { echo "FAILED: files left behind"; failed=1; }
rm -rf "$scratch"
exit "$failed"
