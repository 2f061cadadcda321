#!/usr/bin/env bash
# Run by with-ime-session.py: proves that the session types 嘸蝦米 into a Qt
# program. It starts OTHER_CLIENT (ime_other_client), waits for its input
# context, switches to 嘸蝦米 and types each CODE followed by space, then
# switches to the plain layout and types a, and checks the field's text after
# each: each CODE=TEXT must add TEXT. The session's small table types 嘸 with
# wu, the default.
#
#   smoke.sh OTHER_CLIENT [CODE=TEXT...]
set -euo pipefail

readonly here="$(dirname "$(realpath "$0")")"
readonly call="$here/ime-call.py"
readonly out="$INKSTAT_IME_HOME/smoke.out"
# The client reads its commands from a pipe that stays open here.
readonly commands="$INKSTAT_IME_HOME/smoke.in"
mkfifo "$commands"
exec 3<>"$commands"
"$1" "Smoke" <&3 >"$out" 2>&1 &
readonly client=$!
shift
(($# > 0)) || set -- wu=嘸
trap 'kill "$client" 2>/dev/null; wait "$client" 2>/dev/null || true' EXIT

fail() {
    echo "smoke.sh: $*; the client said:" >&2
    cat "$out" >&2
    exit 1
}
# Each wait gives up after 5 s.
wait_for() {
    "$call" --seconds=5 "$@" 2>/dev/null
}

wait_for wait-line "$out" active || fail "the client's window did not become active"
# Qt's plugin makes the window's input context after the window shows; a
# switch asked for before then goes nowhere.
wait_for wait-context || fail "no input context for the client"
# Fcitx 5 has focused the client's input context; the keys wait until it has
# set it up in full (see other_client.cpp).
if [[ "$INKSTAT_IME_FRAMEWORK" == fcitx5 ]]; then
    echo settle >&3
    wait_for wait-match "$out" '^(settled|cannot settle: )' ||
        fail "Fcitx 5 did not settle the client's input context"
    if ! grep -qxF settled "$out"; then
        # The typing that needs it is not proven at this release.
        echo "smoke.sh: skipped: $(sed -n 's/^cannot settle: //p' "$out")" >&2
        exit 77
    fi
fi
"$call" set "$INKSTAT_IME_WUBAXIAMI"
wait_for wait-current "$INKSTAT_IME_WUBAXIAMI" ||
    fail "$INKSTAT_IME_WUBAXIAMI is not on: $("$call" current)"
typed=
for pair in "$@"; do
    code="${pair%%=*}"
    typed+="${pair#*=}"
    xdotool type --delay 20 "$code"
    xdotool key space
    wait_for wait-line "$out" "text $typed" || fail "$code and space did not type ${pair#*=}"
done
"$call" set "$INKSTAT_IME_KEYBOARD"
wait_for wait-current "$INKSTAT_IME_KEYBOARD" ||
    fail "$INKSTAT_IME_KEYBOARD is not on: $("$call" current)"
xdotool type --delay 20 a
wait_for wait-line "$out" "text ${typed}a" || fail "a on the plain layout did not type a"
echo "smoke.sh: $INKSTAT_IME_FRAMEWORK typed $typed through $INKSTAT_IME_WUBAXIAMI"
