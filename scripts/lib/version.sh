# shellcheck shell=bash
# The project's version (the top-level CMakeLists.txt's), as the packages' names carry it, and the
# Debian package's (debian/changelog's: the upstream version and the Debian revision). Run from
# the top folder.
package_version() { sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt; }
debian_version() { dpkg-parsechangelog -l debian/changelog -S Version; }

# Writes the upstream tarball, tamsurin-<version>.tar.gz: the tree as git has it (committed,
# changed and new files, not what .gitignore leaves out), less debian/, in one folder
# tamsurin-<version>/. Made with git archive from a commit of that tree with a fixed author,
# date (HEAD's) and no parent, so that the same tree gives the same bytes on any machine, at any
# path, time zone or umask: git archive fixes the order, times and owners, gzip -n leaves out
# the name and time.
source_tarball() {  # file
    local file=$1 version index tree commit epoch
    version=$(package_version)
    epoch=$(git log -1 --format=%ct)
    index=$(mktemp "${TMPDIR:-/tmp}/tamsurin-index.XXXXXX")
    cp "$(git rev-parse --git-path index)" "$index"
    if ! GIT_INDEX_FILE=$index git add -A . || ! tree=$(GIT_INDEX_FILE=$index git write-tree); then
        rm -f "$index"
        return 1
    fi
    rm -f "$index"
    commit=$(GIT_AUTHOR_NAME=Tamsurin GIT_AUTHOR_EMAIL=developers@tamsurin.invalid \
        GIT_COMMITTER_NAME=Tamsurin GIT_COMMITTER_EMAIL=developers@tamsurin.invalid \
        GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" \
        git commit-tree "$tree" -m "Tamsurin $version") || return 1
    git -c tar.umask=0022 archive --format=tar --prefix="tamsurin-$version/" "$commit" -- . ':(exclude)debian' |
        gzip -9n >"$file.tmp" && mv -f "$file.tmp" "$file"
}
