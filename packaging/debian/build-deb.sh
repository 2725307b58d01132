#!/usr/bin/env bash
# Makes tamsurin_<version>_amd64.deb from a built Linux program, without a source package or
# debhelper: the files laid out under a staging root, the control file filled in (Depends from
# dpkg-shlibdeps), and dpkg-deb with root as every file's owner. The same inputs give the same
# bytes: every time is the given epoch, the order is dpkg-deb's own (sorted).
#
#     packaging/debian/build-deb.sh <program> <version> <epoch> <output folder>
#
# Run from the top folder of the source.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/errtrap.sh"
[ $# -eq 4 ] || { echo "usage: $0 <program> <version> <epoch> <output folder>" >&2; exit 2; }
program=$1 version=$2 epoch=$3 out=$4

stage=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-deb.XXXXXX")
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
# The release's date (man page, AppStream) is its changelog entry's, which must be this version's.
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$changelog_version" = "$version" ] ||
    { echo "build-deb.sh: packaging/debian/changelog is for $changelog_version, not $version: add an entry" >&2; exit 1; }
date=$(date -u -d "$(dpkg-parsechangelog -l packaging/debian/changelog -S Date)" +%Y-%m-%d)
umask 022

# The placeholders of the packaging files.
fill() {  # source
    sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$date/g" "$1"
}

install -d "$root/usr/bin" "$root/usr/share/applications" "$root/usr/share/metainfo" \
    "$root/usr/share/tamsurin" "$root/usr/share/man/man1" "$root/usr/share/doc/tamsurin" \
    "$root/usr/share/icons/hicolor/scalable/apps"
# What dh_strip would take away: the debugging sections, the compiler's notes.
install -m 755 "$program" "$root/usr/bin/tamsurin"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/bin/tamsurin"
install -m 644 packaging/tamsurin.desktop "$root/usr/share/applications/tamsurin.desktop"
fill packaging/org.tamsurin.tamsurin.metainfo.xml > "$root/usr/share/metainfo/org.tamsurin.tamsurin.metainfo.xml"
# The list every user's first run copies; the program never writes it.
install -m 644 assets/search.lst "$root/usr/share/tamsurin/search.lst"
for png in assets/icon/png/tamsurin-*.png; do
    size=${png##*/tamsurin-}
    size=${size%.png}
    install -d "$root/usr/share/icons/hicolor/${size}x${size}/apps"
    install -m 644 "$png" "$root/usr/share/icons/hicolor/${size}x${size}/apps/tamsurin.png"
done
install -m 644 assets/icon/tamsurin.svg "$root/usr/share/icons/hicolor/scalable/apps/tamsurin.svg"
fill packaging/tamsurin.1 | gzip -9n > "$root/usr/share/man/man1/tamsurin.1.gz"
# A native package: its changelog is changelog.gz. The licence text is LICENSE's, below its title
# and copyright line, indented as the machine-readable format wants (an empty line is " .").
gzip -9n < packaging/debian/changelog > "$root/usr/share/doc/tamsurin/changelog.gz"
{
    cat packaging/debian/copyright.in
    tail -n +5 LICENSE | sed -e 's/^$/./' -e 's/^/ /'
} > "$root/usr/share/doc/tamsurin/copyright"
find "$root" -type f -exec chmod 644 {} + -o -type d -exec chmod 755 {} +
chmod 755 "$root/usr/bin/tamsurin"

# Depends: the packages that hold the libraries the program links, at the versions their symbols
# need. dpkg-shlibdeps wants a debian/control naming the package, so it runs in a folder of its own.
mkdir -p "$stage/src/debian"
printf 'Source: tamsurin\n\nPackage: tamsurin\nArchitecture: amd64\n' > "$stage/src/debian/control"
depends=$(cd "$stage/src" && dpkg-shlibdeps -O -e"$root/usr/bin/tamsurin" 2>"$stage/shlibdeps.err" |
    sed -n 's/^shlibs:Depends=//p') || { cat "$stage/shlibdeps.err" >&2; exit 1; }
[ -n "$depends" ] || { echo "build-deb.sh: dpkg-shlibdeps found no dependency" >&2; exit 1; }
# Installed-Size as dpkg-gencontrol counts it: each file's KiB, rounded up, and one per folder.
size=$(find "$root" -type f -printf '%s\n' | awk '{ k += int(($1 + 1023) / 1024) } END { print k }')
size=$((size + $(find "$root" -type d | wc -l)))

install -d -m 755 "$root/DEBIAN"
fill packaging/debian/control.in | sed -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" > "$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

find "$root" -exec touch -h -d "@$epoch" {} +
deb="$out/tamsurin_${version}_amd64.deb"
SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$root" "$deb.tmp" >/dev/null
mv -f "$deb.tmp" "$deb"
echo "Made $deb"
