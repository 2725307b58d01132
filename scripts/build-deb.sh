#!/usr/bin/env bash
# Builds the Debian package from its source package (debian/) as a distribution's build daemon
# does: dpkg-buildpackage, as an unprivileged user, in a fresh Debian 12 root that holds only the
# build-essential set and the Build-Depends (apt-get build-dep). The root is made for this run and
# removed after it; nothing is installed on this machine. Needs root (CI runs as root).
#
#     scripts/build-deb.sh [output folder]      (default build/packages)
#
# The .deb goes to the output folder; the whole upload (the source package, the .deb, .changes and
# .buildinfo) to build/deb/. DEB_BUILD_OPTIONS (nocheck, ...) is handed on to the build.
# Downloads are kept in build/roots/ for the next run.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."

out=${1:-build/packages}
source scripts/lib/version.sh
source scripts/lib/roots.sh
version=$(package_version)
changelog_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "$changelog_version" = "$version" ] || {
    echo "build-deb.sh: debian/changelog is for $changelog_version, the project is $version: add an entry" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || { echo "build-deb.sh: needs root, to enter the build root with chroot" >&2; exit 1; }

# The source as git has it (tracked and new files, not what .gitignore leaves out, such as build/),
# with the files' own times; tar's further options (for the key: fixed times, so that the same bytes
# give the same key) after.
source_tar() {
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
        done | tar --null -T - --sort=name "$@" -cf -
}

results=build/deb
# One clean-root build for one source: the test command makes the packages twice (the Linux tests'
# and the package tests'), and the same bytes built again would only cost a quarter of an hour.
key=$( { source_tar --mtime=@0 --owner=0 --group=0 --numeric-owner; printf '%s' "DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}"; } | sha256sum | cut -d' ' -f1)
if [ -f "$results/source.sha256" ] && [ "$(cat "$results/source.sha256")" = "$key" ] &&
    [ -f "$results/tamsurin_${version}_amd64.deb" ]; then
    mkdir -p "$out"
    install -m 644 "$results/tamsurin_${version}_amd64.deb" "$out/"
    echo "build-deb.sh: the source is the one built last time ($results): its package again"
    echo "Made $out/tamsurin_${version}_amd64.deb"
    exit 0
fi
rm -rf "$results"
mkdir -p "$results" "$out"
start=$SECONDS
base=$(base_root bookworm buildd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-debbuild.XXXXXX")
root="$work/root"
# The folder goes only once nothing of the machine is mounted in it any more.
trap 'root_remove "$root" && rm -rf "$work"' EXIT
root_unpack "$base" "$root"
archives="$roots_dir/archives-bookworm"
mkdir -p "$archives/partial"
mount --bind "$archives" "$root/var/cache/apt/archives"

src="/build/tamsurin-$version"
mkdir -p "$root$src"
source_tar | tar -C "$root$src" -xf -
useradd --root "$root" --create-home --user-group builder
root_run "$root" chown -R builder:builder /build

root_run "$root" apt-get build-dep -y -q --no-install-recommends "$src" >"$work/build-dep.log" 2>&1 ||
    { cat "$work/build-dep.log" >&2; exit 1; }
fetched=$(sed -n 's/^Need to get \(.*\) of archives.*/\1/p' "$work/build-dep.log" | head -n1)
deps_done=$SECONDS
cp "$work/build-dep.log" "$results/"
root_run "$root" runuser -u builder -- env HOME=/home/builder DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" \
    sh -c "cd '$src' && dpkg-buildpackage -us -uc -j2" >"$results/build.log" 2>&1 ||
    { tail -n 60 "$results/build.log" >&2; echo "build-deb.sh: the build failed; its log: $results/build.log" >&2; exit 1; }

for f in "$root"/build/tamsurin*_"$version"[._]*; do
    install -m 644 "$f" "$results/"
done
install -m 644 "$results/tamsurin_${version}_amd64.deb" "$out/"
printf '%s\n' "$key" > "$results/source.sha256"
echo "build-deb.sh: built in a clean Debian 12 root in $((SECONDS - start)) s" \
    "(Build-Depends in $((deps_done - start)) s, ${fetched:-nothing} fetched; the build $((SECONDS - deps_done)) s)"
echo "Made $out/tamsurin_${version}_amd64.deb"
