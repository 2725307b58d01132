# shellcheck shell=bash
# The programs in single quotes run in the roots' own shells (chroot ... sh -c), which expand them;
# work, version, clip, shots and expected are set by scripts/test-packages.sh, which sources this.
# shellcheck disable=SC2016,SC2154
# The Debian package, sourced by scripts/test-packages.sh (which provides check, $work, $clip,
# $expected and the X server). First what needs no rights: its files, lintian on the whole upload
# (source and binary), the AppStream and desktop-entry validators. Then, as root (CI is), the
# package as users get it, in throwaway roots of Debian 12 and Debian 13 made with mmdebstrap and
# entered with chroot, never on this machine: installed with apt from a root that has only apt and
# the essential set, run from /usr/bin by two ordinary users on this run's X server, upgraded,
# removed and purged; then autopkgtest (debian/tests) and piuparts in roots of their own.

source "$(dirname "${BASH_SOURCE[0]}")/lib/roots.sh"
deb_roots=() deb_tmp="" deb_root=""

# The package's files, each folder and file as `dpkg-deb -c` names it.
deb_expected_files() {
    local size
    printf '%s\n' ./ ./usr/ ./usr/bin/ ./usr/bin/tamsurin ./usr/share/ ./usr/share/applications/ \
        ./usr/share/applications/tamsurin.desktop ./usr/share/doc/ ./usr/share/doc/tamsurin/ \
        ./usr/share/doc/tamsurin/changelog.gz ./usr/share/doc/tamsurin/copyright ./usr/share/icons/ \
        ./usr/share/icons/hicolor/ ./usr/share/icons/hicolor/scalable/ \
        ./usr/share/icons/hicolor/scalable/apps/ ./usr/share/icons/hicolor/scalable/apps/tamsurin.svg \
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
        # shellcheck disable=SC2088  # the page shows "~" as it is
        for path in /etc/xdg/tamsurin/search.lst /usr/share/tamsurin/search.lst '~/.config/tamsurin/search.lst' \
            '$XDG_CONFIG_HOME/tamsurin/search.lst'; do
            grep -qF -- "$path" <<<"$text" ||
                { echo "    at $width columns, $path is broken"; bad=1; }
        done
    done
    return $bad
}

deb_static_checks() {  # deb changes
    local deb=$1 changes=$2 root="$work/deb-root"
    check "the package holds exactly its files" \
        diff -u <(deb_expected_files | LC_ALL=C sort) <(dpkg-deb -c "$deb" | awk '{ print $6 }' | LC_ALL=C sort)
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    check "its list is the shipped one, byte for byte" same_bytes "$root/usr/share/tamsurin/search.lst" assets/search.lst
    check "its copyright file carries LICENSE's text" deb_licence_is_license "$root/usr/share/doc/tamsurin/copyright"
    check "its desktop entry passes desktop-file-validate" \
        desktop-file-validate "$root/usr/share/applications/tamsurin.desktop"
    check "its AppStream metainfo passes appstreamcli validate" \
        appstreamcli validate --no-net "$root/usr/share/metainfo/org.tamsurin.tamsurin.metainfo.xml"
    check "... and so does the installed tree (the metainfo with its desktop entry)" \
        appstreamcli validate-tree --no-net "$root"
    check "... whose release is this version, dated as debian/changelog's entry" \
        grep -qF "<release version=\"$version\" date=\"$(date -u -d "$(dpkg-parsechangelog -S Date)" +%Y-%m-%d)\"/>" \
        "$root/usr/share/metainfo/org.tamsurin.tamsurin.metainfo.xml"
    check "its man page keeps the paths whole at every width" deb_man_paths_whole "$root/usr/share/man/man1/tamsurin.1.gz"
    check "the program is built with Debian's hardening flags" deb_hardened "$root/usr/bin/tamsurin"
    check "its launcher is built with Debian's hardening flags" deb_hardened "$root/usr/libexec/tamsurin/tamsurin-launcher"
    # shellcheck disable=SC2317  # called through check's eval below
    field() { dpkg-deb -f "$deb" "$1"; }
    check "Depends has the Qt libraries the program links, from dpkg-shlibdeps" \
        eval '[[ "$(field Depends)" == *"libqt6widgets6 (>= "* ]]'
    # The small font first: apt takes the first alternative when none is installed.
    check "... and a Japanese font, IPA Gothic before Noto CJK" \
        eval '[[ "$(field Depends)" == *"fonts-ipafont-gothic | fonts-noto-cjk"* ]]'
    check "Recommends qt6-wayland" eval '[ "$(field Recommends)" = qt6-wayland ]'
    # The whole report, kept for the reader; errors and warnings fail, information and pedantic
    # notes are printed.
    local lintian_status=0
    lintian --info --pedantic --fail-on error,warning "$changes" >"$work/lintian.txt" 2>&1 || lintian_status=$?
    sed -e '/^running with root privileges/d' -e 's/^/    lintian: /' "$work/lintian.txt"
    check "lintian on the source and the binary package reports no error and no warning (exit $lintian_status)" \
        eval '[ -f "$changes" ] && [ "$lintian_status" -eq 0 ] && ! grep -Eq "^[EW]: " "$work/lintian.txt"'
}

# The test users' processes: those whose root is the given root (and whose user is the given uid).
deb_root_pids() {  # root [uid]
    local p root
    root=$(readlink -f "$1")
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
        [ -z "${2:-}" ] || [ "$(stat -c %u "$p")" = "$2" ] || continue
        echo "${p#/proc/}"
    done
}
# Ends those processes, the kill signal after five seconds.
deb_end_processes() {  # root [uid]
    local pids
    pids=$(deb_root_pids "$@")
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill $pids 2>/dev/null || true
    wait_until 5 deb_no_pids "$@" && return 0
    # shellcheck disable=SC2046
    kill -KILL $(deb_root_pids "$@") 2>/dev/null || true
    wait_until 10 deb_no_pids "$@" || true
}
deb_no_pids() { [ -z "$(deb_root_pids "$@")" ]; }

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

# A root for one test, in deb_root: a fresh copy of the suite's cached minimal root (essential set
# and apt), with this run's X server, and apt's downloads kept between runs. Not called in a command
# substitution: the clean-up must know every root made (deb_roots), or its mounts would outlive
# the run, and a later rm -rf of its folder would reach through them into the machine's.
deb_new_root() {  # suite name
    local suite=$1 base
    # Not under $work, which the caller's clean-up removes whole: a root goes only once nothing
    # of the machine is mounted in it.
    [ -n "$deb_tmp" ] || deb_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-roots.XXXXXX")
    deb_root="$deb_tmp/$2"
    base=$(base_root "$suite" apt) || return 1
    deb_roots+=("$deb_root")
    root_unpack "$base" "$deb_root" || return 1
    mkdir -p "$roots_dir/archives-$suite/partial" "$deb_root/tmp/.X11-unix"
    mount --bind "$roots_dir/archives-$suite" "$deb_root/var/cache/apt/archives"
    mount --bind /tmp/.X11-unix "$deb_root/tmp/.X11-unix"
}

# Runs a command in the root as a user, with the environment of a fresh login (their home, the X
# server), for at most the given seconds.
deb_as() {  # root user seconds command...
    local root=$1 user=$2 seconds=$3 uid
    shift 3
    uid=$(chroot "$root" id -u "$user")
    chroot --userspec="$uid:$uid" "$root" /usr/bin/env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
        PATH=/usr/bin:/bin DISPLAY="$DISPLAY" LANG=C.UTF-8 timeout -k 5 "$seconds" "$@"
}

# A user with a home of their own, whose default browser is a stub that records its addresses in
# ~/stub/opened.txt (the desktop's own way: a mimeapps.list in ~/.config naming a desktop entry in
# ~/.local/share), set up inside the root by the scripts the other tests use.
deb_add_user() {  # root user
    local root=$1 user=$2
    useradd --root "$root" --create-home --shell /bin/sh --user-group "$user"
    mkdir -p "$root/opt/test-lib"
    cp scripts/lib/default-browser.sh scripts/lib/stub-browser.sh scripts/lib/errtrap.sh "$root/opt/test-lib/"
    deb_as "$root" "$user" 20 bash /opt/test-lib/default-browser.sh "/home/$user/stub" --home "/home/$user"
}

# One run of /usr/bin/tamsurin in the root as a user: the window, Alt+S, optionally a tick changed
# on a row, a close request. $4 is the file the addresses of the press should be (in order).
deb_run() {  # root user what expected-addresses [row to toggle]
    local root=$1 user=$2 what=$3 want=$4 row=${5:-} home="$1/home/$2" window status=0 i uid
    uid=$(chroot "$root" id -u "$user")
    set_clipboard "$clip"
    rm -f "$home/stub/opened.txt"
    (cd / && deb_as "$root" "$user" 120 "${deb_command:-tamsurin}") >"$work/deb-$user.out" 2>&1 &
    program_pid=$!
    if ! window=$(wait_for_window 60); then
        check "$what: the window shows" false
        import -window root "$shots/deb-$user-no-window.png" || true
        sed 's/^/    /' "$work/deb-$user.out"
        deb_end_processes "$root" "$uid"
        program_pid=""
        return 1
    fi
    # Made at start: what the window read.
    cp "$home/.config/tamsurin/search.lst" "$work/deb-$user-at-start.lst" 2>/dev/null || true
    timeout 20 xdotool windowactivate --sync "$window" key --clearmodifiers alt+s || true
    wait_until 20 eval '[ "$(cat "$home/stub/opened.txt" 2>/dev/null | wc -l)" -ge "$(wc -l < "$want")" ]' || true
    sleep 0.5
    check "$what: Alt+S opens the ticked services in list order through their default browser" \
        same_lines_in_order "$want" <(cat "$home/stub/opened.txt" 2>/dev/null)
    if [ -n "$row" ]; then
        # The text box has the focus; Tab goes to the button, Tab to the list's first row.
        local downs=()
        for ((i = 0; i < row; i++)); do downs+=(Down); done
        timeout 20 xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+Home Tab Tab "${downs[@]}" space || true
        sleep 0.5
    fi
    timeout 20 wmctrl -c Tamsurin || true
    wait_until 30 eval '! kill -0 "$program_pid" 2>/dev/null' || true
    if kill -0 "$program_pid" 2>/dev/null; then
        check "$what: the close request ends the program" false
        import -window root "$shots/deb-$user-no-close.png" || true
        deb_end_processes "$root" "$uid"
        program_pid=""
        return 1
    fi
    wait "$program_pid" || status=$?
    program_pid=""
    check "$what: the program ends with exit code 0 (got $status)" [ "$status" -eq 0 ]
    deb_end_processes "$root" "$uid"  # a stub browser left behind
}

# Runs apt-get in the root; its output goes to a file of the test's and is shown when it fails.
deb_apt() {  # root log apt-get arguments...
    local root=$1 log=$2
    shift 2
    root_run "$root" timeout 900 apt-get -y -q "$@" >"$log" 2>&1 || { sed 's/^/    /' "$log"; return 1; }
}

# None of the package's files or own folders is left in the root.
deb_files_gone() {  # root
    local f left=0
    for f in $(deb_expected_files | grep -v '/$' | sed 's/^\.//') /usr/share/tamsurin /usr/share/doc/tamsurin; do
        [ ! -e "$1$f" ] || { echo "    left: $f"; left=1; }
    done
    return $left
}

deb_packages() { root_run "$1" dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | LC_ALL=C sort; }

# No package that was not in the root before is left, save those apt keeps whatever autoremove
# says: a package marked Protected or Important (Debian 13's systemd-sysv, the init system, which
# the Qt stack's D-Bus brings along) or of the required set that every Debian system has (mount),
# and what it depends on or recommends (apt keeps both).
deb_nothing_left() {  # root list-before
    local root=$1 left p kept="" closure unexplained
    left=$(comm -13 <(sed 's/:.*//' "$2" | LC_ALL=C sort -u) <(deb_packages "$root" | sed 's/:.*//' | LC_ALL=C sort -u))
    [ -n "$left" ] || return 0
    for p in $left; do
        if root_run "$root" apt-cache show --no-all-versions "$p" 2>/dev/null | grep -Eq '^(Protected|Important): yes|^Priority: required'; then
            kept="$kept $p"
        fi
    done
    # shellcheck disable=SC2086
    # Suggests too: apt keeps what a kept package suggests (APT::AutoRemove::SuggestsImportant).
    closure=$([ -z "$kept" ] || root_run "$root" apt-cache depends --recurse --installed \
        --no-conflicts --no-breaks --no-replaces --no-enhances $kept | grep -v '^ ' | sed 's/:.*//')
    unexplained=$(comm -23 <(tr ' ' '\n' <<<"$left" | LC_ALL=C sort -u) <(LC_ALL=C sort -u <<<"$closure"))
    [ -z "$kept" ] || echo "    kept by apt, which never autoremoves them:$kept and their dependencies"
    [ -z "$unexplained" ] || { echo "    left: $(tr '\n' ' ' <<<"$unexplained")"; return 1; }
}

# The same package at a later version whose shipped list has one service more: what an upgrade
# brings.
deb_later_version() {  # deb folder → prints the new .deb
    local deb=$1 dir=$2 later="${version}+test1"
    dpkg-deb -R "$deb" "$dir/tree"
    sed -i "s/^Version: .*/Version: $later/" "$dir/tree/DEBIAN/control"
    printf 'https://upgrade.example/?q=\r\n' >>"$dir/tree/usr/share/tamsurin/search.lst"
    (cd "$dir/tree" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$dir/tree/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zxz --build "$dir/tree" "$dir/tamsurin_${later}_amd64.deb" >/dev/null
    echo "$dir/tamsurin_${later}_amd64.deb"
}

# The package's whole life in a fresh root of the suite.
deb_life_in_root() {  # suite deb dsc
    local suite=$1 deb=$2 dsc=$3 root a=alice b=bob shipped=/usr/share/tamsurin/search.lst start=$SECONDS later
    echo "-- $suite: install, use, upgrade, remove and purge in a fresh root"
    deb_new_root "$suite" life || { check "$suite: a fresh root" false; return 0; }
    root=$deb_root
    deb_packages "$root" >"$work/$suite-before.txt"
    cp "$deb" "$root/tmp/"
    check "$suite: apt-get install ./$(basename "$deb") installs it with what it needs" \
        deb_apt "$root" "$work/$suite-install.txt" install "/tmp/$(basename "$deb")"
    echo "    $suite: install took $((SECONDS - start)) s; apt: $(sed -n 's/^Need to get \(.*\) of archives.*/\1 fetched (or kept from an earlier run)/p' "$work/$suite-install.txt")"
    check "$suite: ... the smaller Japanese font came with it" \
        eval 'root_run "$root" dpkg-query -W -f="\${db:Status-Abbrev}" fonts-ipafont-gothic | grep -q "^ii"'
    check "$suite: ... and qt6-wayland, recommended" \
        eval 'root_run "$root" dpkg-query -W -f="\${db:Status-Abbrev}" qt6-wayland | grep -q "^ii"'
    [ -x "$root/usr/bin/tamsurin" ] || { check "$suite: /usr/bin/tamsurin is there" false; return 0; }

    deb_add_user "$root" "$a"
    deb_add_user "$root" "$b"
    local ha="$root/home/$a" hb="$root/home/$b" uida
    # shellcheck disable=SC2034  # read by the check's eval below
    uida=$(chroot "$root" id -u "$a")
    check "$suite: tamsurin --version as a user prints the version and exits 0" \
        eval '[ "$(deb_as "$root" "$a" 20 tamsurin --version)" = "Tamsurin $version" ]'

    # First run: the user's own copy is made from the shipped list; Google is then unticked.
    # A run that failed leaves nothing the next checks could look at.
    deb_run "$root" "$a" "$suite: first user, first run" "$expected" 0 || return 0
    check "$suite: ... their list appeared in ~/.config/tamsurin at start, byte for byte the shipped one" \
        same_bytes "$work/deb-$a-at-start.lst" "$root$shipped"
    check "$suite: ... the close wrote their tick change into it, and nothing else" \
        eval 'cmp -s "$ha/.config/tamsurin/search.lst" <(printf "\357\273\277#"; tail -c +4 "$root$shipped")'
    check "$suite: ... it is theirs" eval '[ "$(stat -c %u "$ha/.config/tamsurin/search.lst")" = "$uida" ]'
    cp "$ha/.config/tamsurin/search.lst" "$work/deb-a-after-first.lst"

    # Second run: the tick change held; the press opens the others only.
    tail -n +2 "$expected" >"$work/expected-without-first.txt"
    deb_run "$root" "$a" "$suite: first user, second run" "$work/expected-without-first.txt" || return 0
    check "$suite: ... their list is as the first run left it" \
        same_bytes "$ha/.config/tamsurin/search.lst" "$work/deb-a-after-first.lst"

    deb_run "$root" "$b" "$suite: second user" "$expected" || return 0
    check "$suite: ... their own list, made from the shipped one, not the first user's" \
        same_bytes "$work/deb-$b-at-start.lst" "$root$shipped"
    check "$suite: ... and written back unchanged" same_bytes "$hb/.config/tamsurin/search.lst" "$root$shipped"
    check "$suite: the shipped list is untouched" same_bytes "$root$shipped" assets/search.lst
    check "$suite: no list was written beside the program" [ ! -e "$root/usr/bin/search.lst" ]
    # autopkgtest's own tools (dpkg-dev, to unpack the source package) are no part of what the
    # package brings: counted with what was there before.
    deb_packages "$root" >"$work/$suite-before-autopkgtest.txt"
    deb_autopkgtest "$suite" "$root" "$dsc" "$deb"
    comm -13 "$work/$suite-before-autopkgtest.txt" <(deb_packages "$root") >>"$work/$suite-before.txt"

    # Upgrade: the new shipped list arrives, the users' own lists stay theirs.
    mkdir -p "$work/later"
    later=$(deb_later_version "$deb" "$work/later")
    cp "$later" "$root/tmp/"
    check "$suite: an upgrade to a later version with apt-get install" \
        deb_apt "$root" "$work/$suite-upgrade.txt" install "/tmp/$(basename "$later")"
    check "$suite: ... brings its shipped list" \
        eval 'tail -n 1 "$root$shipped" | grep -q "^https://upgrade.example/"'
    check "$suite: ... and leaves the users' lists as they were" \
        eval 'same_bytes "$ha/.config/tamsurin/search.lst" "$work/deb-a-after-first.lst" &&
              same_bytes "$hb/.config/tamsurin/search.lst" assets/search.lst'
    deb_run "$root" "$a" "$suite: first user, after the upgrade" "$work/expected-without-first.txt" || return 0

    check "$suite: apt-get remove tamsurin" deb_apt "$root" "$work/$suite-remove.txt" remove tamsurin
    check "$suite: ... takes the program away" [ ! -e "$root/usr/bin/tamsurin" ]
    # With no configuration file, removal leaves dpkg nothing to purge, and apt no longer knows
    # a package that came from a file: dpkg's purge, which is a no-op then.
    check "$suite: dpkg --purge tamsurin, and apt-get autoremove --purge what it brought" \
        eval 'root_run "$root" dpkg --purge tamsurin >"$work/$suite-purge.txt" 2>&1 &&
              deb_apt "$root" "$work/$suite-autoremove.txt" autoremove --purge'
    check "$suite: ... dpkg keeps no record of it" \
        eval '! root_run "$root" dpkg-query -W -f="\${db:Status-Abbrev}" tamsurin 2>/dev/null | grep -q "^[a-z][a-z]" ||
              root_run "$root" dpkg-query -W -f="\${db:Status-Abbrev}" tamsurin | grep -q "^un"'
    check "$suite: ... leaves none of its files" deb_files_gone "$root"
    check "$suite: ... nor any package that was not there before" deb_nothing_left "$root" "$work/$suite-before.txt"
    check "$suite: ... and the users' lists as they were" \
        eval 'same_bytes "$ha/.config/tamsurin/search.lst" "$work/deb-a-after-first.lst" &&
              same_bytes "$hb/.config/tamsurin/search.lst" assets/search.lst'
    echo "    $suite: the package's life took $((SECONDS - start)) s"

    # The tarball's route on the same system, now as it was before: the README's packages for this
    # release, then the unpacked program, whose list is the one beside it.
    local release=debian12
    [ "$suite" = bookworm ] || release=debian13
    # shellcheck disable=SC2046
    check "$suite: the tarball's route: apt-get install the packages the README names for ${release/debian/Debian }" \
        deb_apt "$root" "$work/$suite-tarball-packages.txt" install $(cat "packaging/linux-runtime-packages-$release.txt")
    check "$suite: ... the README's command for ${release/debian/Debian } names that list" \
        grep -qxF "    sudo apt install $(tr '\n' ' ' <"packaging/linux-runtime-packages-$release.txt" | sed 's/ $//')" README.md
    tar -xzf "$tarball" -C "$ha"
    chroot "$root" chown -R "$a:$a" "/home/$a/tamsurin"
    check "$suite: ... every library the unpacked program links is there" \
        eval '! deb_as "$root" "$a" 20 ldd "/home/$a/tamsurin/tamsurin" | grep "not found"'
    touch -d 2001-01-01 "$ha/tamsurin/search.lst"
    deb_command="/home/$a/tamsurin/tamsurin" deb_run "$root" "$a" "$suite: the unpacked program" "$expected" || return 0
    check "$suite: ... wrote the list beside itself back" \
        eval 'newer_than_2001 "$ha/tamsurin/search.lst" && same_bytes "$ha/tamsurin/search.lst" assets/search.lst'
}

# debian/tests (the installed program's own test) under autopkgtest, with its chroot runner on a
# root that already has the package (its unshare runner wants subordinate ids for root in
# /etc/subuid, which this machine need not have; a root of its own would install the same
# packages again, minutes per release).
deb_autopkgtest() {  # suite root dsc deb
    local suite=$1 root=$2 dsc=$3 deb=$4 start=$SECONDS status=0
    # The chroot runner makes its folders in the root under TMPDIR, which names a folder of this
    # machine's (CI sets one); the root's own /tmp is the one there.
    TMPDIR=/tmp timeout 1200 autopkgtest --output-dir "$work/autopkgtest-$suite" "$deb" "$dsc" -- chroot "$root" \
        >"$work/autopkgtest-$suite.txt" 2>&1 || status=$?
    check "$suite: autopkgtest runs debian/tests and passes (exit $status)" \
        eval '[ "$status" -eq 0 ] && grep -Eq "^program +PASS" "$work/autopkgtest-$suite.txt" ||
              { tail -n 40 "$work/autopkgtest-$suite.txt" | sed "s/^/    /"; false; }'
    echo "    $suite: autopkgtest took $((SECONDS - start)) s"
}

# piuparts: installed into a fresh root of the suite, then purged, and nothing may be left that was
# not there before.
deb_piuparts() {  # suite deb
    local suite=$1 deb=$2 base start=$SECONDS status=0
    base=$(base_root "$suite" apt) || { check "$suite: piuparts' root" false; return 0; }
    # Debian 13's debconf leaves its own temporary folder behind, which piuparts from Debian 12
    # does not know to pass over.
    timeout 1200 piuparts --basetgz="$base" --distribution="$suite" --keep-sources-list \
        --ignore=/var/cache/debconf/tmp.ci/ --tmpdir="$work" --no-upgrade-test "$deb" \
        >"$work/piuparts-$suite.txt" 2>&1 || status=$?
    check "$suite: piuparts installs and purges it cleanly (exit $status)" \
        eval '[ "$status" -eq 0 ] && grep -q "PASS: All tests" "$work/piuparts-$suite.txt" ||
              { grep -E -A10 "ERROR: FAIL" "$work/piuparts-$suite.txt" | tail -n 30 | sed "s/^/    /"; false; }'
    echo "    $suite: piuparts took $((SECONDS - start)) s"
}

deb_root_checks() {  # deb dsc
    local deb=$1 dsc=$2 suite
    if [ "$(id -u)" -ne 0 ]; then
        echo "skip the Debian package in Debian 12 and 13 roots: that needs root (CI runs as root)"
        return 0
    fi
    for suite in bookworm trixie; do
        deb_life_in_root "$suite" "$deb" "$dsc"
        deb_cleanup
        deb_piuparts "$suite" "$deb"
    done
}
