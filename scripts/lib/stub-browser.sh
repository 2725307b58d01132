#!/bin/sh
# A stub browser: it appends each address it is handed to opened.txt, one a line, and the number of
# addresses of each launch to launches.txt. default-browser.sh copies it into its state folder and
# makes it the default handler for http and https; that folder is where it lives, and holds all it
# keeps:
#   inherited.txt  what each launch inherited: whether descriptor 50 (or those TAMSURIN_STUB_FDS
#                  names) is open, and its blocked and ignored signals
#   gate           while it is there, each launch waits before it takes its addresses
#   cold           "slow": the first launch takes its addresses late (0.4 s) and the later ones
#                  sooner (0.05 s), so that launches not held apart would overtake it; "stays": the
#                  first launch takes them and then stays in the foreground while `alive` is there
#                  (at most a minute), as a browser started cold by a launch is the browser itself
#   warm           there once the first launch has started
#   pid.<n>        the process id of launch n (counting from 1)
#   after          shell code run after the addresses are recorded; it may use $n, $record,
#                  $alive and `spin CS` (the processor kept busy in user space for CS hundredths of
#                  a second)
state=${0%/*}

# Read with shell builtins only, before it starts any program of its own: the shell blocks every
# signal while it starts one.
{
    for fd in ${TAMSURIN_STUB_FDS:-50}; do
        [ -e "/proc/$$/fd/$fd" ] && echo "fd$fd open" || echo "fd$fd closed"
    done
    while read -r key value; do
        case $key in SigBlk: | SigIgn:) printf '%s\t%s\n' "$key" "$value" ;; esac
    done </proc/$$/status
} >>"$state/inherited.txt"

# Held back busy (a launcher holds a busy handler, as a browser starting), and at most 10 s.
read -r up rest </proc/uptime
end=$((${up%.*}${up#*.} + 1000))
while [ -e "$state/gate" ]; do
    read -r up rest </proc/uptime
    [ "${up%.*}${up#*.}" -ge $end ] && break
done

record=$state/opened.txt
alive=$state/alive
spin() {
    read -r up rest </proc/uptime
    end=$((${up%.*}${up#*.} + $1))
    while :; do
        i=0
        while [ $i -lt 20000 ]; do i=$((i + 1)); done
        read -r up rest </proc/uptime
        [ "${up%.*}${up#*.}" -ge $end ] && return
    done
}

cold=
[ -e "$state/cold" ] && read -r cold <"$state/cold"
first=
if [ ! -e "$state/warm" ]; then
    : >"$state/warm"
    first=1
    [ "$cold" = slow ] && sleep 0.4
elif [ "$cold" = slow ]; then
    sleep 0.05
fi

n=1
while read -r _; do n=$((n + 1)); done <"$state/launches.txt"
echo $# >>"$state/launches.txt"
for a in "$@"; do printf '%s\n' "$a"; done >>"$record"
echo $$ >"$state/pid.$n"
# shellcheck disable=SC1091  # written by the test at run time, when it wants a launch to do more
if [ -e "$state/after" ]; then . "$state/after"; fi

if [ "$cold" = stays ] && [ "$first" ]; then
    exec >/dev/null 2>&1
    k=0
    while [ -e "$alive" ] && [ $k -lt 600 ]; do
        sleep 0.1
        k=$((k + 1))
    done
fi
