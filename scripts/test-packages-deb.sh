# The Debian package, sourced by scripts/test-packages.sh (which provides check, $work, $clip,
# $expected and the X server). First what needs no rights: its files, lintian, the AppStream and
# desktop-entry validators. Then, as root (CI is), the package as a user gets it: installed with
# apt-get, run from /usr/bin by two ordinary users of the test's own, each with a home of their
# own, and purged again, leaving the machine's packages as they were. Whatever fails, the clean-up
# (deb_cleanup, from the caller's exit trap) purges the package and removes the users.

deb_users=() deb_homes="" deb_installed=no deb_before=""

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
        ./usr/share/tamsurin/search.lst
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

deb_static_checks() {  # deb
    local deb=$1 root="$work/deb-root" field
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
    field() { dpkg-deb -f "$deb" "$1"; }
    check "Depends has the Qt libraries the program links, from dpkg-shlibdeps" \
        eval '[[ "$(field Depends)" == *"libqt6widgets6 (>= "* ]]'
    check "... and a Japanese font" eval '[[ "$(field Depends)" == *", fonts-noto-cjk | fonts-ipafont-gothic" ]]'
    check "Recommends qt6-wayland" eval '[ "$(field Recommends)" = qt6-wayland ]'
    # The full report, kept for the reader; only errors fail.
    lintian --info --pedantic "$deb" >"$work/lintian.txt" 2>&1 || true
    sed -e '/^running with root privileges/d' -e 's/^/    lintian: /' "$work/lintian.txt"
    check "lintian reports no error" eval '! grep -q "^E: " "$work/lintian.txt"'
}

# Runs a command as a test user, with the environment of a fresh login (their home, the X
# server), for at most the given seconds.
deb_as() {  # user home seconds command...
    local user=$1 home=$2 seconds=$3
    shift 3
    runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
        DISPLAY="$DISPLAY" LANG=C.UTF-8 timeout -k 5 "$seconds" "$@"
}

# A user with a home of their own, whose default browser is a stub that records its addresses in
# ~/stub/opened.txt (the desktop's own way: a mimeapps.list in ~/.config naming a desktop entry in
# ~/.local/share).
deb_add_user() {  # user
    local user=$1 home="$deb_homes/$1"
    useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
    deb_users+=("$user")
    scripts/lib/default-browser.sh "$home/stub" --home "$home"
    chown -R "$user:$user" "$home"
}

# One run of /usr/bin/tamsurin as a user: the window, Alt+S, optionally a tick changed on a row,
# a close request. $3 is the file the addresses of the press should be (compared in order).
deb_run() {  # user what expected-addresses [row to toggle]
    local user=$1 what=$2 want=$3 row=${4:-} home="$deb_homes/$1" window status=0 i
    set_clipboard "$clip"
    rm -f "$home/stub/opened.txt"
    (cd / && deb_as "$user" "$home" 120 tamsurin) >"$work/deb-$user.out" 2>&1 &
    program_pid=$!
    if ! window=$(wait_for_window 60); then
        check "$what: the window shows" false
        import -window root "$shots/deb-$user-no-window.png" || true
        sed 's/^/    /' "$work/deb-$user.out"
        deb_end_user_processes "$user"
        program_pid=""
        return 1
    fi
    # Made at start: what the window read.
    cp "$home/.config/tamsurin/search.lst" "$work/deb-$user-at-start.lst" 2>/dev/null || true
    timeout 20 xdotool windowactivate --sync "$window" key --clearmodifiers alt+s || true
    wait_until 20 eval '[ "$(cat "$home/stub/opened.txt" 2>/dev/null | wc -l)" -ge "$(wc -l < "$want")" ]' || true
    sleep 0.5
    check "$what: Alt+S opens the ticked services in list order" \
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
        deb_end_user_processes "$user"
        program_pid=""
        return 1
    fi
    wait "$program_pid" || status=$?
    program_pid=""
    check "$what: the program ends with exit code 0 (got $status)" [ "$status" -eq 0 ]
}

# None of the package's files or own folders is left on the machine.
deb_files_gone() {
    local f left=0
    for f in $(deb_expected_files | grep -v '/$' | sed 's/^\.//') /usr/share/tamsurin /usr/share/doc/tamsurin; do
        [ ! -e "$f" ] || { echo "    left: $f"; left=1; }
    done
    return $left
}

deb_packages() { dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | LC_ALL=C sort; }

deb_install_checks() {  # deb
    local deb=$1 a=tamsurin-t$$-a b=tamsurin-t$$-b shipped=/usr/share/tamsurin/search.lst
    if [ "$(id -u)" -ne 0 ]; then
        echo "skip the Debian package installed and run by users: that needs root (CI runs as root)"
        return 0
    fi
    if dpkg-query -W -f='${db:Status-Abbrev}' tamsurin 2>/dev/null | grep -q '^ii'; then
        echo "skip the Debian package installed and run by users: tamsurin is installed on this machine"
        return 0
    fi
    deb_homes=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-deb-homes.XXXXXX")
    chmod 755 "$deb_homes"
    deb_before="$work/packages-before.txt"
    deb_packages >"$deb_before"
    # apt reads a local package as its own unprivileged user: a copy it may read.
    install -m 644 "$deb" "$deb_homes/"
    deb_installed=yes
    check "apt-get install ./$(basename "$deb") installs it with what it needs" \
        eval '(cd "$deb_homes" && DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -q \
              -o DPkg::Lock::Timeout=120 "./$(basename "$deb")") >"$work/apt-install.txt" 2>&1 ||
              { sed "s/^/    /" "$work/apt-install.txt"; false; }'
    check "... /usr/bin/tamsurin is there" [ -x /usr/bin/tamsurin ]

    deb_add_user "$a"
    deb_add_user "$b"
    local ha="$deb_homes/$a" hb="$deb_homes/$b"
    check "tamsurin --version as a user prints the version and exits 0" \
        eval '[ "$(deb_as "$a" "$ha" 20 tamsurin --version)" = "Tamsurin $version" ]'

    # First run: the user's own copy is made from the shipped list; Google is then unticked.
    # A run that failed leaves nothing the next checks could look at; the clean-up purges.
    deb_run "$a" "first user, first run" "$expected" 0 || return 0
    check "... their list appeared in ~/.config/tamsurin at start, byte for byte the shipped one" \
        same_bytes "$work/deb-$a-at-start.lst" "$shipped"
    check "... the close wrote their tick change into it, and nothing else" \
        eval 'cmp -s "$ha/.config/tamsurin/search.lst" <(printf "\357\273\277#"; tail -c +4 "$shipped")'
    check "... it is theirs" eval '[ "$(stat -c %U "$ha/.config/tamsurin/search.lst")" = "$a" ]'
    cp "$ha/.config/tamsurin/search.lst" "$work/deb-a-after-first.lst"

    # Second run: the tick change held; the press opens the others only.
    tail -n +2 "$expected" >"$work/expected-without-first.txt"
    deb_run "$a" "first user, second run" "$work/expected-without-first.txt" || return 0
    check "... their list is as the first run left it" \
        same_bytes "$ha/.config/tamsurin/search.lst" "$work/deb-a-after-first.lst"

    deb_run "$b" "second user" "$expected" || return 0
    check "... their own list, made from the shipped one, not the first user's" \
        same_bytes "$work/deb-$b-at-start.lst" "$shipped"
    check "... and written back unchanged" same_bytes "$hb/.config/tamsurin/search.lst" "$shipped"
    check "the shipped list is untouched" same_bytes "$shipped" assets/search.lst
    check "no list was written beside the program" [ ! -e /usr/bin/search.lst ]

    check "apt-get purge tamsurin" \
        eval 'DEBIAN_FRONTEND=noninteractive timeout 600 apt-get purge -y -q -o DPkg::Lock::Timeout=120 tamsurin \
              >"$work/apt-purge.txt" 2>&1 || { sed "s/^/    /" "$work/apt-purge.txt"; false; }'
    deb_installed=no
    check "... leaves none of its files" deb_files_gone
    check "... and the users' lists as they were" \
        eval 'same_bytes "$ha/.config/tamsurin/search.lst" "$work/deb-a-after-first.lst" &&
              same_bytes "$hb/.config/tamsurin/search.lst" assets/search.lst'
    deb_remove_new_packages
    check "the machine's packages are as before the install" diff -u "$deb_before" <(deb_packages)
}

# Packages the install pulled in that were not there before go again (none, where scripts/deps.sh
# has installed the Qt runtime and the fonts).
deb_remove_new_packages() {
    local new
    [ -n "$deb_before" ] || return 0
    new=$(comm -13 <(cut -d' ' -f1 "$deb_before") <(deb_packages | awk '$3 ~ /^ii/ { print $1 }'))
    [ -z "$new" ] && return 0
    echo "    removing what the install pulled in: $(echo $new)"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive timeout 600 apt-get purge -y -q -o DPkg::Lock::Timeout=120 $new >/dev/null 2>&1 || true
}

# Ends every process of a test user (a user of this run's own: all of theirs are the test's),
# the kill signal after five seconds, and waits until none is left.
deb_end_user_processes() {  # user
    pkill -u "$1" 2>/dev/null || true
    wait_until 5 deb_no_process_of "$1" && return 0
    pkill -KILL -u "$1" 2>/dev/null || true
    wait_until 10 deb_no_process_of "$1" || true
}
deb_no_process_of() { ! pgrep -u "$1" >/dev/null; }

deb_cleanup() {
    local user
    for user in "${deb_users[@]}"; do
        deb_end_user_processes "$user"
    done
    if [ "$deb_installed" = yes ]; then
        DEBIAN_FRONTEND=noninteractive timeout 600 apt-get purge -y -q -o DPkg::Lock::Timeout=120 tamsurin >/dev/null 2>&1 || true
        deb_remove_new_packages
        deb_installed=no
    fi
    for user in "${deb_users[@]}"; do
        userdel "$user" || echo "could not remove the test user $user" >&2
    done
    deb_users=()
    [ -z "$deb_homes" ] || rm -rf "$deb_homes"
    return 0
}
