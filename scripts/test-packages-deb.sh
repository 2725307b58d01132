# shellcheck shell=bash
# work, version, debversion, tarball, expected, clip and shots are set by scripts/test-packages.sh,
# which sources this and provides check, run_and_check and the X server.
# shellcheck disable=SC2154
# The Debian package. First what needs no rights: its files, lintian on the whole upload (source
# and binary) with Debian 12's lintian, the AppStream and desktop-entry validators. Then, as root
# (or through sudo), in throwaway roots of Debian 12 and 13 made with mmdebstrap, never on this
# machine: Debian 13's lintian and appstreamcli on the same files; autopkgtest (debian/tests: the
# program's version, a first run, two users on an X server) at the package's version and at a
# binNMU's; piuparts (install, upgrade from the previous version, purge, nothing left); and the
# tarball's route (the README's packages, the unpacked program run by a user).

source "$(dirname "${BASH_SOURCE[0]}")/lib/roots.sh"
deb_roots=() deb_tmp=""

# The package's files, each folder and file as `dpkg-deb -c` names it.
deb_expected_files() {
    local size
    printf '%s\n' ./ ./usr/ ./usr/bin/ ./usr/bin/tamsurin ./usr/share/ ./usr/share/applications/ \
        ./usr/share/applications/tamsurin.desktop ./usr/share/doc/ ./usr/share/doc/tamsurin/ \
        ./usr/share/doc/tamsurin/README.md.gz ./usr/share/doc/tamsurin/changelog.Debian.gz \
        ./usr/share/doc/tamsurin/copyright ./usr/share/icons/ \
        ./usr/share/icons/hicolor/ ./usr/share/icons/hicolor/scalable/ \
        ./usr/share/icons/hicolor/scalable/apps/ ./usr/share/icons/hicolor/scalable/apps/tamsurin.svg \
        ./usr/share/lintian/ ./usr/share/lintian/overrides/ ./usr/share/lintian/overrides/tamsurin \
        ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/tamsurin.1.gz ./usr/share/metainfo/ \
        ./usr/share/metainfo/org.tamsurin.tamsurin.metainfo.xml ./usr/share/tamsurin/ \
        ./usr/share/tamsurin/search.lst ./usr/libexec/ ./usr/libexec/tamsurin/ \
        ./usr/libexec/tamsurin/tamsurin-launcher
    for size in 16 22 24 32 48 64 128 256; do
        printf '%s\n' "./usr/share/icons/hicolor/${size}x$size/" "./usr/share/icons/hicolor/${size}x$size/apps/" \
            "./usr/share/icons/hicolor/${size}x$size/apps/tamsurin.png"
    done
}

# The copyright file's licence is LICENSE's text, below its title and copyright line: the lines
# after the second "License: Expat" (the first names the licence of all files), each indented.
deb_licence_is_license() {
    diff -u <(tail -n +5 LICENSE) \
        <(awk '/^License: Expat$/ { n++; next } n == 2' "$1" | sed -e 's/^ //' -e 's/^\.$//') &&
        grep -qx 'Copyright: 2026 The Tamsurin developers' "$1"
}

# Debian's hardening as the build asked for it: a position-independent program, its relocations
# read-only and bound at start, the stack protector and the fortified functions linked in.
deb_hardened() {  # program
    # Read whole first: grep -q leaving a pipe early would fail readelf under pipefail.
    local bad=0 header segments dynamic symbols
    header=$(readelf -h "$1") segments=$(readelf -lW "$1") dynamic=$(readelf -dW "$1")
    symbols=$(readelf --dyn-syms -W "$1")
    grep -q 'Type: *DYN' <<<"$header" || { echo "    not position-independent"; bad=1; }
    grep -q GNU_RELRO <<<"$segments" || { echo "    no read-only relocations"; bad=1; }
    grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || { echo "    not bound at start"; bad=1; }
    grep -q __stack_chk_fail <<<"$symbols" || { echo "    no stack protector"; bad=1; }
    grep -Eq '__[a-z]+_chk\b' <<<"$symbols" || { echo "    no fortified function"; bad=1; }
    return $bad
}

# The man page keeps every path whole at any width (no hyphen breaks one across lines).
deb_man_paths_whole() {  # man page (gzipped)
    local width path bad=0 text
    for width in 40 47 54 61 68 75 82 89 96 103; do
        text=$(MANWIDTH=$width man -l "$1" 2>/dev/null)
        # shellcheck disable=SC2088,SC2016  # the page shows "~" and "$" as they are
        for path in /etc/xdg/tamsurin/search.lst /usr/share/tamsurin/search.lst '~/.config/tamsurin/search.lst' \
            '$XDG_CONFIG_HOME/tamsurin/search.lst'; do
            grep -qF -- "$path" <<<"$text" ||
                { echo "    at $width columns, $path is broken"; bad=1; }
        done
    done
    return $bad
}

deb_field_is() {  # deb field pattern (a bash pattern)
    local value
    value=$(dpkg-deb -f "$1" "$2")
    # shellcheck disable=SC2053  # the pattern is meant
    [[ $value == $3 ]] || { echo "    $2: $value"; return 1; }
}

deb_release_dated() {  # metainfo
    grep -qF "<release version=\"$version\" date=\"$(date -u -d "$(dpkg-parsechangelog -S Date)" +%Y-%m-%d)\"/>" "$1"
}

# lintian on the whole upload, with every tag shown (-I: the information tags too, --pedantic,
# --display-experimental): an error or a warning fails; the rest is printed for the reader.
deb_lintian_quiet() {  # report-file lintian-command...
    local report=$1 status=0
    shift
    "$@" -I --pedantic --display-experimental --fail-on error,warning >"$report" 2>&1 || status=$?
    sed -e '/^running with root privileges/d' -e 's/^/    lintian: /' "$report"
    [ "$status" -eq 0 ] && ! grep -Eq '^[EW]: ' "$report"
}

deb_appstream_quiet() {  # appstreamcli-command... (validate --pedantic: no warning, no error)
    local out
    out=$("$@" 2>&1) || { printf '%s\n' "$out" | sed 's/^/    /'; return 1; }
    printf '%s\n' "$out" | sed -n '/^[IP]: /s/^/    /p'
    ! grep -Eq '^[EW]: ' <<<"$out"
}

deb_static_checks() {  # deb changes
    local deb=$1 changes=$2 root="$work/deb-root"
    check "the package holds exactly its files" \
        diff -u <(deb_expected_files | LC_ALL=C sort) <(dpkg-deb -c "$deb" | awk '{ print $6 }' | LC_ALL=C sort)
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    local metainfo="$root/usr/share/metainfo/org.tamsurin.tamsurin.metainfo.xml"
    check "its list is the shipped one, byte for byte" same_bytes "$root/usr/share/tamsurin/search.lst" assets/search.lst
    check "its copyright file carries LICENSE's text" deb_licence_is_license "$root/usr/share/doc/tamsurin/copyright"
    check "its README is the project's" same_bytes <(zcat "$root/usr/share/doc/tamsurin/README.md.gz") README.md
    check "its desktop entry passes desktop-file-validate" \
        desktop-file-validate "$root/usr/share/applications/tamsurin.desktop"
    check "its AppStream metainfo passes Debian 12's appstreamcli validate --pedantic without a warning" \
        deb_appstream_quiet appstreamcli validate --pedantic --no-net "$metainfo"
    check "... and so does the installed tree (the metainfo with its desktop entry)" \
        deb_appstream_quiet appstreamcli validate-tree --pedantic --no-net "$root"
    check "... whose release is this version, dated as debian/changelog's entry" deb_release_dated "$metainfo"
    check "its man page keeps the paths whole at every width" deb_man_paths_whole "$root/usr/share/man/man1/tamsurin.1.gz"
    check "the program is built with Debian's hardening flags" deb_hardened "$root/usr/bin/tamsurin"
    check "its launcher is built with Debian's hardening flags" deb_hardened "$root/usr/libexec/tamsurin/tamsurin-launcher"
    check "Depends has the Qt libraries the program links, from dpkg-shlibdeps" \
        deb_field_is "$deb" Depends '*libqt6widgets6 (>= *'
    # The small font first, which apt takes when no Japanese Gothic font is there; any installed one
    # (fonts-japanese-gothic is provided by several) or Noto CJK does.
    check "... and a Japanese font: IPA Gothic, any Japanese Gothic font, or Noto CJK" \
        deb_field_is "$deb" Depends '*fonts-ipafont-gothic | fonts-japanese-gothic | fonts-noto-cjk*'
    check "Recommends qt6-wayland" deb_field_is "$deb" Recommends qt6-wayland
    check "the upload is a 3.0 (quilt) source package with the upstream tarball" \
        grep -qx "Format: 3.0 (quilt)" "${changes%_amd64.changes}.dsc"
    check "Debian 12's lintian on the source and the binary package: no error and no warning" \
        deb_lintian_quiet "$work/lintian-bookworm.txt" lintian "$changes"
}

# The test users' processes: those whose root is the given root.
deb_root_pids() {  # root
    local p root
    root=$(readlink -f "$1")
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
    done
    return 0
}
deb_no_pids() { [ -z "$(deb_root_pids "$@")" ]; }
# Ends those processes, the kill signal after five seconds.
deb_end_processes() {  # root
    local pids
    pids=$(deb_root_pids "$1")
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill $pids 2>/dev/null || true
    wait_until 5 deb_no_pids "$1" && return 0
    # shellcheck disable=SC2046
    kill -KILL $(deb_root_pids "$1") 2>/dev/null || true
    wait_until 10 deb_no_pids "$1" || true
}

deb_cleanup() {
    local root
    for root in "${deb_roots[@]}"; do
        deb_end_processes "$root"
        root_remove "$root" || echo "could not remove the test root $root" >&2
    done
    deb_roots=()
    [ -z "$deb_tmp" ] || rmdir "$deb_tmp" 2>/dev/null || true
    deb_tmp=""
    return 0
}

# A fresh copy of the suite's cached minimal root (essential set and apt), with apt's downloads kept
# between runs, in deb_root. Not called in a command substitution: the clean-up must know every
# root made (deb_roots), or its mounts would outlive the run, and a later rm -rf of its folder
# would reach through them into the machine's.
deb_new_root() {  # suite name
    local suite=$1 base
    # Not under $work, which the caller's clean-up removes whole: a root goes only once nothing
    # of the machine is mounted in it.
    [ -n "$deb_tmp" ] || deb_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-roots.XXXXXX")
    deb_root="$deb_tmp/$suite-$2"
    base=$(base_root "$suite" apt) || return 1
    deb_roots+=("$deb_root")
    root_unpack "$base" "$deb_root" || return 1
    root_bind_cache "$deb_root" "$suite"
}

# The same package repacked at another version, in a folder of its own: a binNMU (the source's
# version in Source:, as dpkg-buildpackage writes it for one) or an earlier release.
deb_repack() {  # deb new-version → prints the new .deb
    local deb=$1 new=$2 dir
    dir=$(mktemp -d "$work/repack.XXXXXX")
    dpkg-deb -R "$deb" "$dir/tree"
    sed -i "s/^Version: .*/Version: $new/" "$dir/tree/DEBIAN/control"
    if [[ $new == *+b* ]]; then
        sed -i "s/^Package: tamsurin$/&\nSource: tamsurin ($debversion)/" "$dir/tree/DEBIAN/control"
    fi
    dpkg-deb --root-owner-group -Zxz --build "$dir/tree" "$dir/tamsurin_${new}_amd64.deb" >/dev/null
    echo "$dir/tamsurin_${new}_amd64.deb"
}

# Debian 13's lintian and appstreamcli, in a root of their own, on the same files.
deb_trixie_tools() {  # changes
    local changes=$1 root f
    echo "-- trixie: lintian and appstreamcli"
    deb_new_root trixie tools || { check "trixie: a root for its lintian" false; return 0; }
    root=$deb_root
    if ! root_quiet "$root" "$work/trixie-tools.txt" apt-get install -y -q --no-install-recommends lintian appstream; then
        check "trixie: lintian and appstream install in its root" false
        return 0
    fi
    mkdir -p "$root/upload"
    for f in "$changes" $(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $5 }' "$changes"); do
        cp "$(dirname "$changes")/${f##*/}" "$root/upload/"
    done
    dpkg-deb -x "$root/upload/tamsurin_${debversion}_amd64.deb" "$root/tree"
    check "Debian 13's lintian on the source and the binary package: no error and no warning" \
        deb_lintian_quiet "$work/lintian-trixie.txt" root_run "$root" lintian "/upload/${changes##*/}"
    check "Debian 13's appstreamcli validate --pedantic on the metainfo and the tree: no warning" \
        deb_appstream_quiet root_run "$root" appstreamcli validate-tree --pedantic --no-net /tree
    deb_cleanup
}

deb_autopkgtest_passes() {  # log tests...
    local log=$1 status=0 t
    shift
    [ -f "$log" ] || return 1
    for t in "$@"; do
        grep -Eq "^$t +PASS" "$log" || status=1
    done
    [ "$status" -eq 0 ] || tail -n 60 "$log" | sed 's/^/    /'
    return $status
}

# debian/tests under autopkgtest, with its chroot runner on a fresh root (its unshare runner
# wants subordinate ids, which root has none of in CI); the binNMU's version then installed over
# it, the version test run again.
deb_autopkgtest() {  # suite deb dsc binnmu-deb
    local suite=$1 deb=$2 dsc=$3 binnmu=$4 start=$SECONDS
    echo "-- $suite: autopkgtest"
    deb_new_root "$suite" autopkgtest || { check "$suite: a root for autopkgtest" false; return 0; }
    # The chroot runner makes its folders in the root under TMPDIR, which names a folder of this
    # machine's (CI sets one); the root's own /tmp is the one there.
    TMPDIR=/tmp timeout 1800 autopkgtest --output-dir "$work/autopkgtest-$suite" "$deb" "$dsc" \
        -- chroot "$deb_root" >"$work/autopkgtest-$suite.txt" 2>&1 || true
    check "$suite: autopkgtest: the version, a first run, two users on an X server ($version-${debversion##*-})" \
        deb_autopkgtest_passes "$work/autopkgtest-$suite.txt" program desktop-users
    TMPDIR=/tmp timeout 900 autopkgtest --output-dir "$work/autopkgtest-$suite-binnmu" --test-name program \
        "$binnmu" "$dsc" -- chroot "$deb_root" >"$work/autopkgtest-$suite-binnmu.txt" 2>&1 || true
    check "$suite: ... apt brought the smaller Japanese font, IPA Gothic, with the package" \
        deb_installed "$deb_root" fonts-ipafont-gothic
    check "$suite: autopkgtest at a binNMU's version ($debversion+b1): the version test holds" \
        deb_autopkgtest_passes "$work/autopkgtest-$suite-binnmu.txt" program
    deb_cleanup
    echo "    $suite: autopkgtest took $((SECONDS - start)) s"
}

# piuparts: the previous version installed with apt (from a repository of the test's own), upgraded
# to this one, purged; nothing may be left that was not there before. And this one alone, installed
# and purged. Its folders are on a file system of their own: piuparts ends any process it finds
# holding a file in its root (lsof matches by device and inode), and another program's file on
# this machine's disk must never be taken for one.
deb_piuparts() {  # suite deb previous-deb
    local suite=$1 deb=$2 previous=$3 base start=$SECONDS status=0 place repo
    echo "-- $suite: piuparts"
    base=$(base_root "$suite" apt) || { check "$suite: piuparts' root" false; return 0; }
    place=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-piuparts.XXXXXX")
    mount -t tmpfs -o size=6g,mode=755 tmpfs "$place"
    repo="$place/repo"
    # apt reads the repository as its own user (_apt).
    mkdir -m 755 "$repo"
    cp "$previous" "$repo/"
    (cd "$repo" && dpkg-scanpackages --multiversion . >Packages)
    chmod 644 "$repo"/*
    # Debian 13's debconf leaves its own temporary folder behind, which piuparts from Debian 12
    # does not know to pass over. piuparts writes the root's sources itself (its own mirror and
    # the suite), so that it can add the repository of the previous version.
    timeout 1800 piuparts --basetgz="$base" --distribution="$suite" \
        --bindmount="$repo" --extra-repo="deb [trusted=yes] file://$repo ./" \
        --ignore=/var/cache/debconf/tmp.ci/ --tmpdir="$place" "$deb" \
        >"$work/piuparts-$suite.txt" 2>&1 || status=$?
    umount -l "$place" && rmdir "$place"
    check "$suite: piuparts: installs, upgrades from ${version}-0~previous1, purges, leaves nothing (exit $status)" \
        deb_piuparts_passed "$work/piuparts-$suite.txt" "$status"
    echo "    $suite: piuparts took $((SECONDS - start)) s"
}
deb_piuparts_passed() {  # log status
    if [ "$2" -eq 0 ] && grep -q "PASS: All tests" "$1" && grep -q "PASS: Installation, upgrade and purging tests" "$1"; then
        return 0
    fi
    grep -E -A10 "ERROR|FAIL" "$1" | tail -n 40 | sed 's/^/    /'
    grep -E "PASS|skip" "$1" | sed 's/^/    /'
    return 1
}

deb_installed() {  # root package
    # shellcheck disable=SC2016  # dpkg-query's field, not the shell's
    [ "$(root_run "$1" dpkg-query -W -f='${db:Status-Abbrev}' "$2" 2>/dev/null)" = "ii " ]
}
deb_links_resolve() {  # root program user
    ! deb_as "$1" "$3" ldd "$2" | grep "not found"
}
deb_as() {  # root user command...
    local root=$1 user=$2 uid
    shift 2
    uid=$(chroot "$root" id -u "$user")
    chroot --userspec="$uid:$uid" "$root" /usr/bin/env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
        PATH=/usr/bin:/bin DISPLAY="$DISPLAY" LANG=C.UTF-8 "$@"
}
deb_readme_names() {  # release
    grep -qxF "    sudo apt install $(tr '\n' ' ' <"packaging/linux-runtime-packages-$1.txt" | sed 's/ $//')" README.md
}

# The tarball's route on a fresh system of the suite: the README's packages for that release,
# then the unpacked program run by a user on this run's X server, its list the one beside it.
deb_tarball_route() {  # suite
    local suite=$1 release=debian12 root user=alice home
    [ "$suite" = bookworm ] || release=debian13
    echo "-- $suite: the tarball's route"
    deb_new_root "$suite" tarball || { check "$suite: a root for the tarball" false; return 0; }
    root=$deb_root
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    # shellcheck disable=SC2046
    check "$suite: apt-get install the packages the README names for ${release/debian/Debian }" \
        root_quiet "$root" "$work/$suite-tarball-packages.txt" apt-get install -y -q \
        $(cat "packaging/linux-runtime-packages-$release.txt")
    check "$suite: ... the README's command for ${release/debian/Debian } names that list" deb_readme_names "$release"
    useradd --root "$root" --create-home --shell /bin/sh --user-group "$user"
    home="$root/home/$user"
    mkdir -p "$root/opt/test-lib"
    cp scripts/lib/default-browser.sh scripts/lib/stub-browser.sh scripts/lib/errtrap.sh "$root/opt/test-lib/"
    deb_as "$root" "$user" bash /opt/test-lib/default-browser.sh "/home/$user/stub" --home "/home/$user"
    tar -xzf "$tarball" -C "$home"
    chroot "$root" chown -R "$user:$user" "/home/$user/tamsurin"
    check "$suite: ... every library the unpacked program links is there" \
        deb_links_resolve "$root" "/home/$user/tamsurin/tamsurin" "$user"
    run_and_check "$suite-tarball" "$home/tamsurin/search.lst" "$home/stub/opened.txt" ordered \
        deb_as "$root" "$user" "/home/$user/tamsurin/tamsurin"
    deb_cleanup
}

deb_root_checks() {  # deb dsc changes
    local deb=$1 dsc=$2 changes=$3 suite binnmu previous
    binnmu=$(deb_repack "$deb" "$debversion+b1")
    previous=$(deb_repack "$deb" "${debversion%-*}-0~previous1")
    deb_trixie_tools "$changes"
    for suite in bookworm trixie; do
        deb_autopkgtest "$suite" "$deb" "$dsc" "$binnmu"
        deb_piuparts "$suite" "$deb" "$previous"
        deb_tarball_route "$suite"
    done
}
