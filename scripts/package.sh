#!/usr/bin/env bash
# Builds both programs in Release and makes the packages people download, under build/packages/:
#
#     tamsurin-<version>-windows-x64.zip     tamsurin/ with tamsurin.exe, search.lst, readme.txt,
#                                            LICENSE.txt
#     tamsurin-<version>-linux-x86_64.tar.gz tamsurin/ with the program, search.lst, the icons, the
#                                            desktop entry, install.sh, uninstall.sh, readme.txt,
#                                            LICENSE
#     tamsurin_<version>_amd64.deb           the Debian package (packaging/debian/build-deb.sh)
#
# Each archive is one folder that works where it is unpacked. The version is the project's
# (CMakeLists.txt).
# Options: --linux-only, --windows-only.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."

want_linux=yes want_windows=yes
case "${1:-}" in
    --linux-only) want_windows=no ;;
    --windows-only) want_linux=no ;;
    "") ;;
    *) echo "usage: $0 [--linux-only|--windows-only]" >&2; exit 2 ;;
esac

source scripts/lib/version.sh
version=$(package_version)
[ -n "$version" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
out=build/packages
mkdir -p "$out"
stage=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# Same bytes for the same inputs: fixed times, owners and order in both archives.
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 0)
normalise() {  # folder
    find "$1" -exec touch -h -d "@$epoch" {} +
}

# The readme's placeholders: the version and the Qt runtime packages.
readme() {  # source
    local packages
    packages=$(tr '\n' ' ' < packaging/linux-runtime-packages.txt | sed 's/ *$//')
    sed -e "s/@VERSION@/$version/g" -e "s/@PACKAGES@/$packages/g" "$1"
}

if [ "$want_linux" = yes ]; then
    build=build/package-linux
    # Debian's hardening flags (stack protector, fortified functions, read-only relocations, bound
    # at start), as a Debian package is built; the tarball's program is the same binary.
    cxxflags="" ldflags=""
    if command -v dpkg-buildflags >/dev/null; then
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
        ldflags=$(dpkg-buildflags --get LDFLAGS)
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" --no-warn-unused-cli >/dev/null
    cmake --build "$build" --target tamsurin
    dir="$stage/linux/tamsurin"
    mkdir -p "$dir/icons"
    install -m 755 -s "$build/tamsurin" "$dir/tamsurin"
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
    packaging/debian/build-deb.sh "$build/tamsurin" "$version" "$epoch" "$out"
fi

if [ "$want_windows" = yes ]; then
    build=build/package-windows
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_TESTS=OFF --no-warn-unused-cli >/dev/null
    cmake --build "$build" --target tamsurin
    dir="$stage/windows/tamsurin"
    mkdir -p "$dir"
    install -m 644 "$build/tamsurin.exe" "$dir/tamsurin.exe"
    install -m 644 assets/search.lst "$dir/search.lst"
    # Notepad and other Windows editors: a UTF-8 mark and CR LF line ends.
    { printf '\357\273\277'; readme packaging/readme-windows.txt | sed 's/$/\r/'; } > "$dir/readme.txt"
    sed 's/$/\r/' LICENSE > "$dir/LICENSE.txt"
    normalise "$stage/windows"
    zipfile="$PWD/$out/tamsurin-$version-windows-x64.zip"
    rm -f "$zipfile.tmp"
    (cd "$stage/windows" && find tamsurin | LC_ALL=C sort | zip -X -q -9 "$zipfile.tmp" -@)
    mv -f "$zipfile.tmp" "$zipfile"
    echo "Made $out/tamsurin-$version-windows-x64.zip"
fi
