#!/usr/bin/env bash
# Runs the window tests, as CTest defines them, beside a live Fcitx 5 in a
# private session that stands in for a developer's desktop, records the
# session bus, and fails where one of them called the framework.
#
#   window-tests-no-call.sh WITH_IME_SESSION CTEST TEST_DIR [CTEST_ARGUMENT...]
#
# TEST_DIR holds a CTestTestfile.cmake that reaches the build's tests; the
# run of CTEST there selects the window tests by their labels and takes the
# arguments given (the configuration, how many tests at once).
#
# The session is set up as a desktop has it: QT_IM_MODULE=fcitx, Plasma 6's
# QT_IM_MODULES=wayland;fcitx,
# GTK_IM_MODULE and XMODIFIERS naming Fcitx too, and the session bus both
# in DBUS_SESSION_BUS_ADDRESS and at $XDG_RUNTIME_DIR/bus, where a systemd
# user session keeps it. A test that inherits any of these reaches the
# framework. First on PATH is a dbus-launch that notes being run: libdbus,
# finding no bus, runs dbus-launch to autolaunch one for the X display
# (where dbus-x11 is installed, its own one comes first, and this check
# sees nothing).
#
# The framework's names are those of every connection that its process
# holds (Fcitx 5 also takes IBus's names, and its portals'), and any name
# of Fcitx or IBus, owned or not: a method call to any of them from the
# window tests fails the run, and so does a bus log that does not cover
# them, or a window test that fails.
#
# Exit status: 0, 1 on a call or a failed window test, 77 (with the reason)
# where the session cannot be had, as with-ime-session.py says.
set -euo pipefail

readonly me=window-tests-no-call.sh
readonly begin_marker=io.github.inkstat.WindowTests.Begin
readonly end_marker=io.github.inkstat.WindowTests.End

readonly call="$(dirname "$(realpath "$0")")/ime-call.py"

# In the session: the desktop's variables, the framework's names, then the
# window tests between two markers on the bus.
if [[ "${1:-}" == --in-session ]]; then
    readonly work="$2" ctest="$3" test_dir="$4"
    shift 4
    export QT_IM_MODULE=fcitx 'QT_IM_MODULES=wayland;fcitx' GTK_IM_MODULE=fcitx XMODIFIERS=@im=fcitx
    [[ "$DBUS_SESSION_BUS_ADDRESS" == unix:path=* ]] || {
        echo "$me: the session's bus is not a socket in a folder: $DBUS_SESSION_BUS_ADDRESS" >&2
        exit 1
    }
    socket="${DBUS_SESSION_BUS_ADDRESS#unix:path=}"
    ln -s "${socket%%,*}" "$XDG_RUNTIME_DIR/bus"
    mkdir "$work/bin"
    printf '#!/bin/sh\necho "dbus-launch $*" >>"%s/autolaunch"\nexit 1\n' "$work" >"$work/bin/dbus-launch"
    chmod +x "$work/bin/dbus-launch"
    export PATH="$work/bin:$PATH"

    "$call" names-of org.fcitx.Fcitx5 >"$work/names" || {
        echo "$me: org.fcitx.Fcitx5 has no owner" >&2
        exit 1
    }

    # A window test that fails here runs once more: this run doubles the
    # window tests' load, which makes a few of them late, and what it checks
    # is their calls. One that fails twice fails it.
    "$call" emit /io/github/inkstat/WindowTests "$begin_marker"
    status=0
    "$ctest" --test-dir "$test_dir" -L 'offscreen|xcb|openbox|wayland' -LE ime \
        --no-tests=error --repeat until-pass:2 --output-on-failure "$@" || status=$?
    "$call" emit /io/github/inkstat/WindowTests "$end_marker"
    # The monitor has the window tests' calls once it has the marker sent
    # after them.
    "$call" wait-match "$work/bus.log" "member=${end_marker##*.}\$" || true
    exit "$status"
fi

(($# >= 3)) || {
    echo "usage: $me WITH_IME_SESSION CTEST TEST_DIR [CTEST_ARGUMENT...]" >&2
    exit 2
}
readonly session="$1" ctest="$2" test_dir="$3"
shift 3
source "$(dirname "$(realpath "$0")")/../support/test-folder.sh"
test_folder window-tests-no-call work
readonly work
trap 'rm -rf "$work"' EXIT
framework_names() {
    paste -sd ' ' "$work/names"
}

status=0
"$session" fcitx5 --qt-im-module=fcitx --bus-log="$work/bus.log" -- \
    "$0" --in-session "$work" "$ctest" "$test_dir" "$@" || status=$?
((status != 77)) || exit 77
if [[ ! -s "$work/names" ]]; then
    echo "$me: the session ended (status $status) before the window tests ran" >&2
    exit 1
fi

# The method calls between the markers whose destination is the framework.
calls="$(awk -v begin="${begin_marker%.*}" -v names="$(framework_names)" \
    -v summary="$work/summary" '
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) framework[list[i]] = 1 }
    $1 == "signal" && index($0, "interface=" begin ";") {
        if ($NF == "member=Begin") { inside = 1; began = 1 }
        if ($NF == "member=End") { inside = 0; ended = 1 }
        next
    }
    inside && $1 == "method" && $2 == "call" {
        total++
        destination = ""
        for (i = 3; i <= NF; i++)
            if ($i ~ /^destination=/) destination = substr($i, 13)
        if (destination in framework || destination ~ /^org\.fcitx\.|^org\.freedesktop\.(portal\.)?IBus/)
            print
    }
    END { printf "%d %d %d\n", began, ended, total > summary }
' "$work/bus.log")"
read -r began ended total <"$work/summary"
if ((began != 1 || ended != 1)); then
    echo "$me: the bus log does not cover the window tests (marker missing)" >&2
    exit 1
fi

failed=0
if [[ -n "$calls" ]]; then
    echo "$me: the window tests called the framework ($(framework_names)) $(grep -c . <<<"$calls") times:" >&2
    sed 's/.*destination=\([^ ]*\) .*interface=\([^;]*\); member=\(.*\)$/  \1 \2.\3/' <<<"$calls" |
        sort | uniq -c | sort -rn >&2
    failed=1
fi
if [[ -s "$work/autolaunch" ]]; then
    echo "$me: a window test had libdbus autolaunch a session bus:" >&2
    sort "$work/autolaunch" | uniq -c >&2
    failed=1
fi
if ((status != 0)); then
    echo "$me: the window tests gave status $status in the session (above)" >&2
    failed=1
fi
((failed == 0)) || exit 1
echo "$me: no call to the framework ($(framework_names)) among the" \
    "$total method calls on the session bus during the window tests, and no autolaunch"
