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
# Waits up to 5 s for a command to succeed.
wait_for() {
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}
said() {
    grep -qxF "$1" "$out"
}
# Qt's plugin makes the window's input context after the window shows; a
# switch asked for before then goes nowhere.
has_context() {
    case "$INKSTAT_IME_FRAMEWORK" in
    fcitx5) [[ "$("$here/current-im.sh" --state)" != 0 ]] ;;
    ibus) gdbus call --address "$IBUS_ADDRESS" -d org.freedesktop.IBus -o /org/freedesktop/IBus \
        -m org.freedesktop.DBus.Properties.Get org.freedesktop.IBus CurrentInputContext |
        grep -q InputContext_ ;;
    esac
}
is_current() {
    [[ "$("$here/current-im.sh")" == "$1" ]]
}

wait_for said active || fail "the client's window did not become active"
wait_for has_context || fail "no input context for the client"
# Fcitx 5 has focused the client's input context; the keys wait until it has
# set it up in full (see other_client.cpp).
if [[ "$INKSTAT_IME_FRAMEWORK" == fcitx5 ]]; then
    echo settle >&3
    settled_or_unread() { said settled || grep -q '^cannot settle: ' "$out"; }
    wait_for settled_or_unread || fail "Fcitx 5 did not settle the client's input context"
    if ! said settled; then
        # The typing that needs it is not proven at this release.
        echo "smoke.sh: skipped: $(sed -n 's/^cannot settle: //p' "$out")" >&2
        exit 77
    fi
fi
"$here/set-im.sh" "$INKSTAT_IME_WUBAXIAMI"
wait_for is_current "$INKSTAT_IME_WUBAXIAMI" || fail "$INKSTAT_IME_WUBAXIAMI is not on: $("$here/current-im.sh")"
typed=
for pair in "$@"; do
    code="${pair%%=*}"
    typed+="${pair#*=}"
    xdotool type --delay 20 "$code"
    xdotool key space
    wait_for said "text $typed" || fail "$code and space did not type ${pair#*=}"
done
"$here/set-im.sh" "$INKSTAT_IME_KEYBOARD"
wait_for is_current "$INKSTAT_IME_KEYBOARD" || fail "$INKSTAT_IME_KEYBOARD is not on: $("$here/current-im.sh")"
xdotool type --delay 20 a
wait_for said "text ${typed}a" || fail "a on the plain layout did not type a"
echo "smoke.sh: $INKSTAT_IME_FRAMEWORK typed $typed through $INKSTAT_IME_WUBAXIAMI"
