#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when some are missing, and
# makes the locales that the code-page tests use. Safe to run again.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"

packages=(
    build-essential cmake ninja-build googletest libbenchmark-dev pkg-config
    qt6-base-dev qt6-wayland libgl-dev
    g++-mingw-w64-x86-64 wine wine64
    xvfb xdotool xclip x11-utils imagemagick fonts-ipafont-gothic fonts-noto-cjk
    locales libcurl4-openssl-dev libx11-dev libxdamage-dev libxfixes-dev
    clang clang-format libclang-rt-14-dev shellcheck desktop-file-utils python3 zip unzip libglib2.0-bin libglib2.0-dev
    strace  # the test that the temporary file is flushed before it replaces the list
)
quiet_packages=(openbox wmctrl xdg-utils sway wl-clipboard wtype grim xwayland dbus at-spi2-core python3-pyatspi
                chromium firefox-esr dbus-daemon
                lintian appstream dpkg-dev
                # The Debian package is built and tested in throwaway roots, never on this machine.
                mmdebstrap autopkgtest piuparts)  # without their recommends
# The workflow linter comes from npm (scripts/lint-workflows.sh); Debian's npm where there is none.
command -v npm >/dev/null || quiet_packages+=(npm)

missing=()
for p in "${packages[@]}" "${quiet_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${packages[@]}" >/dev/null
    $sudo apt-get install -y -qq --no-install-recommends "${quiet_packages[@]}" >/dev/null
fi

# The code-page tests switch to a Japanese and a Western single-byte locale.
has_locale() {  # name, as locale -a lists it (ja_JP.utf8) or as given
    locale -a 2>/dev/null | grep -qix "${1//-/}" && return 0
    locale -a 2>/dev/null | grep -qx "$1"
}
make_locale() {  # name charmap source
    has_locale "$1" && return 0
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # localedef exits with 1 where it only warned and made the locale all the same (Shift_JIS is
    # no superset of ASCII): whether the locale is there afterwards decides.
    $sudo localedef --no-warnings=ascii -f "$2" -i "$3" "$1" || [ $? -eq 1 ]
    has_locale "$1" || { echo "deps.sh: the locale $1 could not be made" >&2; exit 1; }
}
make_locale ja_JP.UTF-8 UTF-8 ja_JP
make_locale ja_JP.SJIS SHIFT_JIS ja_JP
make_locale en_US.ISO-8859-1 ISO-8859-1 en_US
make_locale en_US.UTF-8 UTF-8 en_US
