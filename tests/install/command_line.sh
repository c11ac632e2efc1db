#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's command line as a user meets it: exit status and the line it prints, with no
# display at all (as over SSH) and with a display that does not answer.
# Usage: command_line.sh KELVANO VERSION
set -u
kelvano=$1 version=$2
. "$(dirname "$0")/../lib.sh"

printf 'probe 0\n0 5203 31036\nprobe 0\n' >"$work/bad-replay"
mkfifo "$work/fifo"
nodisplay="kelvano: cannot open a window: no display (set DISPLAY, or use --headless to log without a window)"
# Nothing here may need a display: no platform for Qt, no X11 or Wayland display, then one that
# names a display nobody serves.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY
for display in unset :987; do
    [ "$display" = unset ] || export DISPLAY=$display
    check 0 "Kelvano $version" --version
    check 0 "Usage: $kelvano [options]" --help
    for headless in "" --headless; do # ($headless unquoted: nothing when empty)
        check 2 "kelvano: use only one of --demo, --replay and --device" $headless --demo --device 0
        check 2 "$work/bad-replay:3: probe entry after a read" $headless --replay "$work/bad-replay"
    done
    check 1 "Kelvano: Unknown option 'bogus'." --bogus
    check 2 "kelvano: unexpected argument 'now'" --demo now
    check 3 "$nodisplay" --demo
    check 3 "$nodisplay" --history "$work/bad-replay"
    check 2 "kelvano: $work/none.csv: no such file" --history "$work/none.csv"
    for other in "$work" "$work/fifo" /dev/zero; do
        check 2 "kelvano: $other: not a regular file" --history "$other"
    done
    check 2 "kelvano: --history shows a log and does nothing else: use it without --demo" --history "$work/bad-replay" --demo
    for run in --demo --headless; do
        check 2 "kelvano: --metrics 127.0.0.1:70000: the port must be a whole number from 1 to 65535 (for example --metrics 9843 or --metrics 0.0.0.0:9843)" $run --demo --metrics 127.0.0.1:70000
        for refused in "multicast 224.0.0.1 224.0.0.1" "multicast ff02::1 [ff02::1]" \
            "broadcast 255.255.255.255 255.255.255.255"; do
            set -- $refused # the kind, the address, as written in --metrics
            check 2 "kelvano: cannot serve metrics on $3:9843: $2 is a $1 address, not an address of this computer" $run --demo --metrics "$3:9843"
        done
        # A malformed broker option is refused before a window would open.
        check 2 "kelvano: --mqtt mqtt://me:secret@broker: the address holds a password, which every user of this computer can read; give it in the environment variable KELVANO_MQTT_PASSWORD or in a file named by --mqtt-password-file" $run --demo --mqtt mqtt://me:secret@broker
        check 2 "kelvano: --mqtt-interval goes with --mqtt" $run --demo --mqtt-interval 5
        check 2 "kelvano: --mqtt-ca $work/none.pem: cannot read it (No such file or directory)" $run --demo --mqtt mqtts://broker --mqtt-ca "$work/none.pem"
    done
    if [ -z "$("$kelvano" --list-devices 2>/dev/null)" ]; then # none listed
        check 1 'kelvano: no joystick found. Check that the adapter is plugged in and that you may read it (on many systems: be in the "input" group, then log in again).' --list-devices
        for headless in "" --headless; do
            check 2 'kelvano: no joystick matches "Thermo"; no joystick is plugged in.' $headless --device Thermo
        done
    fi
done
unset DISPLAY

# Without the SDL library nothing can be listed.
: >"$work/libSDL2-2.0.so.0"
export LD_LIBRARY_PATH="$work"
check 1 "kelvano: cannot read joysticks: the SDL 2 library could not be loaded or started" --list-devices
unset LD_LIBRARY_PATH

# Replay files: only a regular file of at most 16 MB, refused before it is read; of a malformed
# word at most 40 characters are quoted. (check's timeout ends a run that would wait on the FIFO.)
truncate -s 17M "$work/large"
printf '0 1 2\n%s 1 2\n' "$(head -c 100000 /dev/zero | tr '\0' x)" >"$work/long"
check 2 "/dev/zero: not a regular file" --replay /dev/zero
check 2 "$work/large: larger than 16 MB" --replay "$work/large"
check 2 "$work/long:2: unknown entry: $(printf '%040d' 0 | tr 0 x)…" --replay "$work/long"
check 2 "$work/fifo: not a regular file" --replay "$work/fifo"

# --help: every option, each on a line of its own (a description may go on, indented, below).
options=$("$kelvano" --help 2>/dev/null | sed '1,/^Options:/d' | sed -E '/^ {20}/d' |
    sed -E 's/^ +(-[^ ]*( [^ ]+)?)  +[A-Z].*/\1/' | paste -sd '|')
want='-h, --help|--help-all|-v, --version|--demo|--replay <file>|--list-devices|--device <id>|--headless|--log <file>|--interval <seconds>|--metrics <[ip:]port>|--mqtt <url>|--mqtt-id <id>|--mqtt-interval <seconds>|--mqtt-discovery <prefix>|--mqtt-ca <file>|--mqtt-password-file <file>|--history <file>'
[ "$options" = "$want" ] || { printf -- '--help options: %s\n' "$options"; failed=1; }
exit $failed
