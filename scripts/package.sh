#!/usr/bin/env bash
# Builds both programs in Release and makes the packages people download, under build/packages/:
#
#     tamsurin-<version>-windows-x64.zip     tamsurin/ with tamsurin.exe, search.lst, readme.txt,
#                                            LICENSE.txt
#     tamsurin-<version>-linux-x86_64.tar.gz tamsurin/ with the program, search.lst, the icons, the
#                                            desktop entry, install.sh, uninstall.sh, readme.txt,
#                                            LICENSE
#     tamsurin_<version>-<revision>_amd64.deb the Debian package, from the source package (the
#                                            upstream tarball and debian/) built in a clean Debian
#                                            12 root (scripts/build-deb.sh)
#     tamsurin-<version>.tar.gz              the upstream source tarball (scripts/lib/version.sh)
#     SHA256SUMS                             the checksums of the packages made in this run
#
# Each archive is one folder that works where it is unpacked. The version is the project's
# (CMakeLists.txt). The same sources give the same bytes, whatever the time zone, umask, locale
# or folder of the run: the times are the last commit's (SOURCE_DATE_EPOCH where set), the owners
# root, the order by name.
# Options: --linux-only, --windows-only; --from-deb DEB (the Linux archive around that package's
# program, no Debian build and no source tarball: for a tree without git) and --out FOLDER
# (default build/packages).
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 [--linux-only|--windows-only] [--from-deb DEB] [--out FOLDER]" >&2; exit 2; }
want_linux=yes want_windows=yes from_deb="" out=build/packages
while [ $# -gt 0 ]; do
    case $1 in
        --linux-only) want_windows=no; shift ;;
        --windows-only) want_linux=no; shift ;;
        --from-deb) [ $# -ge 2 ] || usage; from_deb=$(realpath "$2"); shift 2 ;;
        --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
        *) usage ;;
    esac
done

source scripts/lib/version.sh
version=$(package_version)
[ -n "$version" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
made=()
umask 022
mkdir -p "$out"
out=$(realpath "$out")
stage=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# Same bytes for the same inputs: fixed times, owners and order in both archives.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
normalise() {  # folder
    find "$1" -exec touch -h -d "@$epoch" {} +
}

# The readme's placeholders: the version and the Qt runtime packages of each Debian release.
readme() {  # source
    local p12 p13
    p12=$(tr '\n' ' ' < packaging/linux-runtime-packages-debian12.txt | sed 's/ *$//')
    p13=$(tr '\n' ' ' < packaging/linux-runtime-packages-debian13.txt | sed 's/ *$//')
    sed -e "s/@VERSION@/$version/g" -e "s/@PACKAGES12@/$p12/g" -e "s/@PACKAGES13@/$p13/g" "$1"
}

if [ "$want_linux" = yes ]; then
    # The .deb as a distribution builds it: the source package (debian/) built by dpkg-buildpackage
    # in a clean Debian 12 root that holds only the build-essential set and the Build-Depends.
    if [ -n "$from_deb" ]; then
        deb=$from_deb
    else
        bash scripts/build-deb.sh "$out"
        deb="$out/tamsurin_$(debian_version)_amd64.deb"
        source_tarball "$out/tamsurin-$version.tar.gz"
        echo "Made $out/tamsurin-$version.tar.gz"
        made+=("$deb" "$out/tamsurin-$version.tar.gz")
    fi
    dir="$stage/linux/tamsurin"
    mkdir -p "$dir/icons"
    # The tarball's program is the package's: one build, Debian's hardening flags, stripped.
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/tamsurin > "$dir/tamsurin"
    # Its launcher beside it, where the program looks first.
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/libexec/tamsurin/tamsurin-launcher > "$dir/tamsurin-launcher"
    chmod 755 "$dir/tamsurin" "$dir/tamsurin-launcher"
    install -m 644 assets/search.lst "$dir/search.lst"
    install -m 644 assets/icon/png/tamsurin-256.png "$dir/tamsurin.png"
    install -m 644 assets/icon/png/tamsurin-*.png "$dir/icons/"
    install -m 644 packaging/tamsurin.desktop "$dir/tamsurin.desktop"
    install -m 644 LICENSE "$dir/LICENSE"
    install -m 755 packaging/install.sh packaging/uninstall.sh "$dir/"
    readme packaging/readme-linux.txt > "$dir/readme.txt"
    chmod 644 "$dir/readme.txt"
    normalise "$stage/linux"
    tarball="$out/tamsurin-$version-linux-x86_64.tar.gz"
    tar -C "$stage/linux" --sort=name --owner=0 --group=0 --numeric-owner -cf - tamsurin \
        | gzip -9n > "$tarball.tmp"
    mv -f "$tarball.tmp" "$tarball"
    echo "Made $tarball"
    made+=("$tarball")
fi

if [ "$want_windows" = yes ]; then
    build=build/package-windows
    # The project's own build, with the compiler its tests use: a warning is an error. The linker
    # would write the time of the link into the program's header: none, for the same bytes.
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_TESTS=OFF -DTAMSURIN_WERROR=ON \
        -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp --no-warn-unused-cli >/dev/null
    cmake --build "$build" --target tamsurin
    dir="$stage/windows/tamsurin"
    mkdir -p "$dir"
    install -m 644 "$build/tamsurin.exe" "$dir/tamsurin.exe"
    install -m 644 assets/search.lst "$dir/search.lst"
    # Notepad and other Windows editors: a UTF-8 mark and CR LF line ends.
    { printf '\357\273\277'; readme packaging/readme-windows.txt | sed 's/$/\r/'; } > "$dir/readme.txt"
    sed 's/$/\r/' LICENSE > "$dir/LICENSE.txt"
    normalise "$stage/windows"
    zipfile="$out/tamsurin-$version-windows-x64.zip"
    rm -f "$zipfile.tmp"
    # zip keeps its times in the local time of the run (MS-DOS times have no zone): UTC.
    (cd "$stage/windows" && find tamsurin | LC_ALL=C sort | TZ=UTC zip -X -q -9 "$zipfile.tmp" -@)
    mv -f "$zipfile.tmp" "$zipfile"
    echo "Made $zipfile"
    made+=("$zipfile")
fi

# The checksums people check a download against, of the packages this run made, by their names.
(cd "$out" && sha256sum -- "${made[@]##*/}" > SHA256SUMS.tmp && mv -f SHA256SUMS.tmp SHA256SUMS)
echo "Made $out/SHA256SUMS"
