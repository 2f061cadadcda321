#!/usr/bin/env bash
# IBus's panel moves every engine that goes on to the front of its order of
# the user's engines (engines-order, which Super+Space follows): after a
# visit to Edit1 and a normal close, the order must be the user's again, not
# 嘸蝦米 ahead of the user's own engines. Run by with-ime-session.py ibus
# --other=table --active=ENGINE --panel.
#
#   engines-order.sh PROGRAM
set -euo pipefail

(($# == 1)) || { echo "usage: engines-order.sh PROGRAM" >&2; exit 2; }
[[ "${INKSTAT_IME_FRAMEWORK:-}" == ibus ]] || { echo "needs an IBus session" >&2; exit 2; }
program="$1"
source "$(dirname "$(realpath "$0")")/program-in-session.sh"
order() { gsettings get org.freedesktop.ibus.general engines-order; }
first() { order | sed -n "s/^\['\([^']*\)'.*/\1/p"; }

users="$(order)"
user_engine="$(im)"
echo "the user's order: $users, $user_engine on"

start_program "$INKSTAT_IME_HOME/program.log"
# Button1 has the focus first; Edit1 is next.
tab_into_edit1
if ! await "$INKSTAT_IME_WUBAXIAMI" first; then
    echo "FAIL: the panel did not move $INKSTAT_IME_WUBAXIAMI to the front: $(order), $(im) on"
    exit 1
fi
echo "in Edit1: $(order)"

# Closed as the user closes it (openbox's Alt+F4).
xdotool key alt+F4
status=0
wait "$program_pid" || status=$?
trap - EXIT
echo "the program ended with status $status"
await "$user_engine" im || { echo "FAIL: $(im) on, not $user_engine"; exit 1; }
# The panel's last move, for the put-back, comes a moment after it lands.
if ! await "$users" order; then
    echo "FAIL: the order is $(order), not $users"
    exit 1
fi
echo "ok: the order is the user's: $(order)"
# The panel goes on from that order, not from its own copy of the one
# before: the user's next switch moves only the engine switched to.
"$helpers/set-im.sh" "$INKSTAT_IME_KEYBOARD"
next="$(sed "s/, '$INKSTAT_IME_KEYBOARD'//; s/\['$INKSTAT_IME_KEYBOARD', //; s/^\[/['$INKSTAT_IME_KEYBOARD', /" <<<"$users")"
if ! await "$next" order; then
    echo "FAIL: after the user's switch to $INKSTAT_IME_KEYBOARD the order is $(order), not $next"
    exit 1
fi
echo "ok: after the user's switch: $(order)"
