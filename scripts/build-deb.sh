#!/usr/bin/env bash
# Builds the Debian package from its source package as a distribution's build daemon does:
# dpkg-buildpackage, as an unprivileged user, in a fresh Debian 12 root that holds only the
# build-essential set and the Build-Depends (apt-get build-dep). The source package is the upstream
# tarball (scripts/lib/version.sh's source_tarball, the tree less debian/) as
# tamsurin_<version>.orig.tar.gz, with debian/ beside it (3.0 (quilt)). The root is made for this
# run and removed after it; nothing is installed on this machine. Needs root, or sudo (roots.sh).
#
#     scripts/build-deb.sh [--vary] [output folder]      (default build/packages)
#
# The .deb goes to the output folder; the whole upload (the source package, the .deb, .changes and
# .buildinfo) to build/deb/. DEB_BUILD_OPTIONS (nocheck, ...) is handed on to the build.
# --vary: the build runs in another folder, time zone, umask and locale, three days ahead of the
# clock (faketime), into build/deb-vary/, for a comparison of the bytes with an ordinary build.
# Downloads are kept in build/roots/ for the next run.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."

vary=no
args=("$@")
[ "${1:-}" != --vary ] || { vary=yes; shift; }
out=${1:-build/packages}
source scripts/lib/version.sh
source scripts/lib/roots.sh
version=$(package_version)
debversion=$(debian_version)
[ "${debversion%-*}" = "$version" ] || {
    echo "build-deb.sh: debian/changelog is for $debversion, the project is $version: add an entry" >&2
    exit 1
}
roots_need_root "build-deb.sh: the build root is entered with chroot" scripts/build-deb.sh "${args[@]}"
deb="tamsurin_${debversion}_amd64.deb"

results=build/deb
[ "$vary" = no ] || results=build/deb-vary
mkdir -p "$results" "$out"
orig="$results/tamsurin_$version.orig.tar.gz"
source_tarball "$orig.new"
# One clean-root build for one source: the test command asks for the packages more than once,
# and the same bytes built again would only cost a quarter of an hour.
key=$( { cat "$orig.new"; git ls-files -z debian | xargs -0 sha256sum;
         printf '%s' "DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}"; } | sha256sum | cut -d' ' -f1)
if [ -f "$results/source.sha256" ] && [ "$(cat "$results/source.sha256")" = "$key" ] &&
    [ -f "$results/$deb" ]; then
    rm -f "$orig.new"
    install -m 644 "$results/$deb" "$out/"
    echo "build-deb.sh: the source is the one built last time ($results): its package again"
    echo "Made $out/$deb"
    exit 0
fi
find "$results" -mindepth 1 ! -name "${orig##*/}.new" -delete
mv -f "$orig.new" "$orig"
start=$SECONDS
base=$(base_root bookworm buildd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-debbuild.XXXXXX")
root="$work/root"
# The folder goes only once nothing of the machine is mounted in it any more.
trap 'root_remove "$root" && rm -rf "$work"' EXIT
root_unpack "$base" "$root"
root_bind_cache "$root" bookworm

top=/build
[ "$vary" = no ] || top=/build/another/path
src="$top/tamsurin-$version"
mkdir -p "$root$top"
cp "$orig" "$root$top/"
tar -C "$root$top" -xzf "$orig"
git ls-files -z debian | tar --null -T - -cf - | tar -C "$root$src" -xf -
useradd --root "$root" --create-home --user-group builder
root_run "$root" chown -R builder:builder /build

root_quiet "$root" "$work/build-dep.log" apt-get build-dep -y -q --no-install-recommends "$src"
[ "$vary" = no ] ||
    root_quiet "$root" "$work/faketime.log" apt-get install -y -q --no-install-recommends faketime
fetched=$(sed -n 's/^Need to get \(.*\) of archives.*/\1/p' "$work/build-dep.log" | head -n1)
deps_done=$SECONDS
cp "$work/build-dep.log" "$results/"
build="dpkg-buildpackage -us -uc -j2"
setup="umask 022"
if [ "$vary" = yes ]; then
    # Without the tests, which hold no byte of the package: under faketime the list-lock tests'
    # timed waits never end.
    build="DEB_BUILD_OPTIONS='nocheck ${DEB_BUILD_OPTIONS:-}' faketime -f +3d $build"
    setup="umask 077; export TZ=Asia/Tokyo LC_ALL=C.UTF-8"
fi
root_run "$root" runuser -u builder -- env HOME=/home/builder DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" \
    sh -c "$setup; cd '$src' && $build" >"$results/build.log" 2>&1 ||
    { tail -n 60 "$results/build.log" >&2; echo "build-deb.sh: the build failed; its log: $results/build.log" >&2; exit 1; }

for f in "$root$top"/tamsurin*_"$debversion"[._]*; do
    if [ -f "$f" ]; then install -m 644 "$f" "$results/"; fi
done
install -m 644 "$results/$deb" "$out/"
printf '%s\n' "$key" > "$results/source.sha256"
roots_give_back build/roots "$results" "$out"
echo "build-deb.sh: built in a clean Debian 12 root in $((SECONDS - start)) s" \
    "(Build-Depends in $((deps_done - start)) s, ${fetched:-nothing} fetched; the build $((SECONDS - deps_done)) s)"
echo "Made $out/$deb"
