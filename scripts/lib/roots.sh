# shellcheck shell=bash
# Throwaway Debian roots for building and testing the Debian package, so that nothing is installed
# on or removed from the machine that runs the scripts. Source it; the scripts that use it need
# root (CI runs as root) and run themselves again through sudo for an ordinary user.
#
#     roots_need_root WHY SCRIPT ARGS...   as root, nothing; else runs the script again through sudo,
#                                  saying WHY first, or ends at once saying what is missing
#     roots_give_back FOLDER...    a run through sudo hands what it made there back to its user
#     base_root SUITE VARIANT      prints the path of a tarball of a fresh mmdebstrap root, made the
#                                  first time and kept under build/roots/ for the next runs
#     root_unpack TARBALL FOLDER   unpacks it into FOLDER and readies it for chroot: the machine's
#                                  /proc, /dev, /sys mounted, its resolver copied, apt's index fresh
#     root_run FOLDER COMMAND...   runs a command inside it (chroot), with apt non-interactive
#     root_quiet FOLDER LOG COMMAND...   root_run with the output in LOG, shown when it fails
#     root_bind_cache FOLDER SUITE apt's downloads kept between runs (build/roots/archives-SUITE)
#     root_remove FOLDER           unmounts what root_unpack mounted and removes the folder
#
# Every root is made with mmdebstrap's default mirror list (the suite, its updates and its security
# updates), or with the mirror this machine's apt uses when TAMSURIN_MIRROR names one.

roots_dir=${TAMSURIN_ROOTS:-$PWD/build/roots}

roots_need_root() {  # why script args...
    local why=$1
    shift
    [ "$(id -u)" -ne 0 ] || return 0
    if ! command -v sudo >/dev/null; then
        echo "$why, which needs root: run it as root, or install sudo and have the right to use it" >&2
        exit 1
    fi
    echo "$why, which needs root: running it through sudo" >&2
    exec sudo --preserve-env=DEB_BUILD_OPTIONS,TAMSURIN_MIRROR,TAMSURIN_ROOTS,TMPDIR,DISPLAY,XAUTHORITY \
        -- bash "$@"
}

roots_give_back() {  # folder...
    [ -n "${SUDO_UID:-}" ] && [ -n "${SUDO_GID:-}" ] || return 0
    chown -R "$SUDO_UID:$SUDO_GID" "$@"
}

# The tarballs go stale as the archive moves on (apt then fetches newer packages at each use): one
# older than a week is made again.
base_root() {  # suite variant
    local suite=$1 variant=$2 tarball="$roots_dir/$1-$2.tar.gz"
    mkdir -p "$roots_dir"
    if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mtime +7)" ]; then
        echo "$tarball"
        return 0
    fi
    # One run of mmdebstrap at a time for the same tarball (the build and the tests may ask at once).
    (
        flock 9
        if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mtime +7)" ]; then exit 0; fi
        local start=$SECONDS
        # shellcheck disable=SC2086
        # Compressed (mmdebstrap reads that from the name): piuparts takes only a gzipped tarball.
        mmdebstrap --quiet --mode=root --variant="$variant" --format=tar "$suite" "${tarball%.tar.gz}.tmp.tar.gz" \
            ${TAMSURIN_MIRROR:-} >&2 || { rm -f "${tarball%.tar.gz}.tmp.tar.gz"; exit 1; }
        mv -f "${tarball%.tar.gz}.tmp.tar.gz" "$tarball"
        echo "roots: made $tarball ($(du -h "$tarball" | cut -f1)) in $((SECONDS - start)) s" >&2
    ) 9>"$tarball.lock" || return 1
    echo "$tarball"
}

root_unpack() {  # tarball folder
    local tarball=$1 root=$2
    mkdir -p "$root"
    tar -C "$root" -xzf "$tarball"
    # The tarball has its own device nodes; the machine's /dev is not shared.
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    mount -t tmpfs tmpfs "$root/dev/shm"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    # A root lives for one run: dpkg need not sync every file it unpacks to the disk.
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/throwaway-root"
    # No service starts inside the root (a package's postinst may try).
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    root_run "$root" apt-get update -qq
}

root_run() {  # folder command...
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        LANG=C.UTF-8 HOME=/root "$@"
}

root_quiet() {  # folder log command...
    local root=$1 log=$2
    shift 2
    root_run "$root" "$@" >"$log" 2>&1 || { sed 's/^/    /' "$log" >&2; return 1; }
}

root_bind_cache() {  # folder suite
    mkdir -p "$roots_dir/archives-$2/partial"
    mount --bind "$roots_dir/archives-$2" "$1/var/cache/apt/archives"
}

root_remove() {  # folder
    local root=$1 m
    [ -d "$root" ] || return 0
    # Deepest first; a lazy unmount where a process of the root still holds something.
    while read -r m; do
        umount "$m" 2>/dev/null || umount -l "$m" || true
    done < <(awk -v r="$(readlink -f "$root")" 'index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r)
    if awk -v r="$(readlink -f "$root")" 'index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        echo "roots: $root still has mounts; left in place" >&2
        return 1
    fi
    rm -rf "$root"
}
