#!/usr/bin/env bash
# IBus's panel moves every engine that goes on to the front of its order of
# the user's engines (engines-order, which Super+Space follows): after a
# visit to Edit1 the order must be the user's again, not 嘸蝦米 ahead of the
# user's own engines, and the user's engine on. Run by with-ime-session.py
# ibus --other=table --active=ENGINE --panel --killable.
#
#   engines-order.sh PROGRAM CASE
#
# CASE is how the visit ends:
#   close                 the user closes the window; the user's next switch
#                         then moves only its own engine
#   daemon-killed         the daemon is killed in Edit1, the window loses the
#                         keyboard meanwhile, and the daemon starts again, its
#                         panel putting 嘸蝦米 back on as the first of its
#                         order: the program follows it and puts back
#   daemon-killed-closed  the same, the window closed while no daemon runs:
#                         the program's next run puts back
#   program-killed        the program is killed (SIGKILL) in Edit1, and its
#                         next run puts back what the first one left
#   users-choice          the program is killed in Edit1, the user picks the
#                         plain layout (which the panel moves to the front),
#                         and the next run leaves that choice
set -euo pipefail

(($# == 2)) || { echo "usage: engines-order.sh PROGRAM CASE" >&2; exit 2; }
[[ "${INKSTAT_IME_FRAMEWORK:-}" == ibus ]] || { echo "needs an IBus session" >&2; exit 2; }
program="$1"
source "$(dirname "$(realpath "$0")")/program-in-session.sh"
case="$2"
records="${XDG_STATE_HOME:?}/inkstat"
order() { gsettings get org.freedesktop.ibus.general engines-order; }
first() { order | sed -n "s/^\['\([^']*\)'.*/\1/p"; }
# What the program left written down of its IBus switches.
left() { compgen -G "$records/ibus-owed-*" || true; }
fail() { echo "FAIL: $*: $(order), $(im) on"; exit 1; }

program_pid=
trap '[[ -z "$program_pid" ]] || kill "$program_pid" 2>/dev/null || true' EXIT
start_program() {
    "$program" >>"$INKSTAT_IME_HOME/program.log" 2>&1 &
    program_pid=$!
    window="$(xdotool search --sync --onlyvisible --pid "$program_pid" | head -n 1)"
    xdotool windowactivate --sync "$window"
}
# Button1 has the focus first; Edit1 is next.
into_edit1() {
    tab_into_edit1
    await "$INKSTAT_IME_WUBAXIAMI" first || fail "the panel did not move $INKSTAT_IME_WUBAXIAMI to the front"
    echo "in Edit1: $(order)"
}
# Closed as the user closes it (openbox's Alt+F4).
close_program() {
    xdotool key alt+F4
    local status=0
    wait "$program_pid" || status=$?
    program_pid=
    echo "the program ended with status $status"
}
kill_program() {
    kill -KILL "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    [[ -n "$(left)" ]] || fail "the killed program left nothing written down"
    echo "the program was killed in Edit1: $(order), $(im) on"
}
# Asks the session for the daemon's kill or start, and waits for it.
session() {
    local asked="$1" done="$2"
    touch "$INKSTAT_IME_HOME/$asked"
    for _ in $(seq 300); do
        [[ -e "$INKSTAT_IME_HOME/$done" ]] && return 0
        sleep 0.1
    done
    fail "the session did not $asked the daemon"
}
kill_daemon() {
    session kill killed
    echo "the daemon was killed in Edit1"
}
# Its panel sets the first engine of its order: 嘸蝦米's, after the
# program's switch.
start_daemon() {
    session start started
    IBUS_ADDRESS="$(sed -n 's/^IBUS_ADDRESS=//p' "$INKSTAT_IME_HOME/started")"
    export IBUS_ADDRESS
    echo "the daemon started again: $(order), $(im) on"
}
# After the program's end, the engine and the order expected, and nothing
# left written down.
expect() {
    local engine="$1" engines="$2"
    await "$engine" im || fail "not $engine on"
    # The panel's last move, for the put-back, comes a moment after it lands.
    await "$engines" order || fail "the order is not $engines"
    if [[ -n "$(left)" ]]; then
        # A put-back whose answer came after the end (a loaded machine)
        # stays written down: the next start finds the user's engine on and
        # drops it, changing nothing.
        echo "left written down for the next start: $(left)"
        start_program
        close_program
        await "$engine" im || fail "the next start did not leave $engine on"
        await "$engines" order || fail "the next start did not leave the order $engines"
        [[ -z "$(left)" ]] || fail "left written down after the next start: $(left)"
    fi
    echo "ok: $engines, $engine on"
}

users="$(order)"
user_engine="$(im)"
echo "the user's order: $users, $user_engine on"
start_program
into_edit1
case "$case" in
close)
    close_program
    expect "$user_engine" "$users"
    # The panel goes on from that order, not from its own copy of the one
    # before: the user's next switch moves only the engine switched to.
    "$helpers/set-im.sh" "$INKSTAT_IME_KEYBOARD"
    next="$(sed "s/, '$INKSTAT_IME_KEYBOARD'//; s/\['$INKSTAT_IME_KEYBOARD', //; s/^\[/['$INKSTAT_IME_KEYBOARD', /" <<<"$users")"
    await "$next" order || fail "after the user's switch to $INKSTAT_IME_KEYBOARD, not $next"
    echo "ok: after the user's switch: $(order)"
    ;;
daemon-killed)
    kill_daemon
    # The window loses the keyboard with no daemon to put anything back.
    xdotool windowminimize --sync "$window"
    start_daemon
    # Put back into the new daemon while the program runs.
    await "$user_engine" im || fail "the program did not put $user_engine back"
    await "$users" order || fail "the program did not put the order $users back"
    echo "ok, the program running: $(order), $(im) on"
    # Shown again; openbox may say nothing of its _NET_ACTIVE_WINDOW then.
    xdotool windowactivate "$window" 2>/dev/null || true
    await "$window" xdotool getactivewindow || fail "the window did not get the keyboard back"
    close_program
    expect "$user_engine" "$users"
    ;;
daemon-killed-closed)
    kill_daemon
    close_program
    start_daemon
    start_program
    close_program
    expect "$user_engine" "$users"
    ;;
program-killed)
    kill_program
    start_program
    close_program
    expect "$user_engine" "$users"
    ;;
users-choice)
    kill_program
    "$helpers/set-im.sh" "$INKSTAT_IME_KEYBOARD"
    await "$INKSTAT_IME_KEYBOARD" first || fail "the panel did not move $INKSTAT_IME_KEYBOARD to the front"
    chosen="$(order)"
    echo "the user chose $INKSTAT_IME_KEYBOARD: $chosen"
    start_program
    close_program
    expect "$INKSTAT_IME_KEYBOARD" "$chosen"
    ;;
*)
    echo "engines-order.sh: no case $case" >&2
    exit 2
    ;;
esac
