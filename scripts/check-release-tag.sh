#!/usr/bin/env bash
# Fails unless the tag names the project's version (CMakeLists.txt): v1.2.3 for 1.2.3. The release
# workflow runs it before building, so that a package never carries a version its tag does not.
#
#     scripts/check-release-tag.sh TAG
set -Eeuo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/version.sh
[ $# -eq 1 ] || { echo "usage: $0 TAG" >&2; exit 2; }
version=$(package_version)
changelog=$(dpkg-parsechangelog -l debian/changelog -S Version 2>/dev/null ||
    sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog)
if [ "$1" != "v$version" ]; then
    echo "check-release-tag.sh: the tag $1 is not the project's version, v$version (CMakeLists.txt)" >&2
    exit 1
fi
# The Debian revision (-1) is the package's own.
if [ "${changelog%-*}" != "$version" ]; then
    echo "check-release-tag.sh: debian/changelog's last entry is $changelog, not $version-<revision>" >&2
    exit 1
fi
echo "The tag $1 is the project's version."
