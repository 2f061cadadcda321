#!/usr/bin/env bash
# The program's X server ends while Edit1 has the focus, as a session is
# torn down around the program: Qt ends the program at once (exit(1)), and
# what the program changed must be back before it is gone. Fcitx 5 must keep
# the user's default (the group's default, saved in its profile as it
# leaves); IBus the user's engine. Run by with-ime-session.py FRAMEWORK
# --other=table --active=ENGINE, ENGINE the one that must stay, around
# tests/support/with-xvfb.sh's server of the program's own: the framework
# stays on the session's display and bus, reachable as the program's display
# ends (the session's Fcitx 5 would leave with its own display, and its
# table engines with it, whatever the program did).
#
#   display-lost.sh PROGRAM EXPECTED
set -euo pipefail

(($# == 2)) || { echo "usage: display-lost.sh PROGRAM EXPECTED" >&2; exit 2; }
[[ -n "${INKSTAT_XVFB_PID:-}" ]] || { echo "needs tests/support/with-xvfb.sh's server" >&2; exit 2; }
program="$1" expected="$2"
source "$(dirname "$(realpath "$0")")/program-in-session.sh"

# IBus's address file is the session display's: this display has none.
if [[ "$INKSTAT_IME_FRAMEWORK" == ibus && -z "${IBUS_ADDRESS_FILE:-}" ]]; then
    IBUS_ADDRESS_FILE="$(find "$XDG_CONFIG_HOME/ibus/bus" -type f | head -n 1)"
    export IBUS_ADDRESS_FILE
fi
log="$INKSTAT_IME_HOME/program.log"
start_program "$log"
tab_into_edit1
if [[ "$(im)" != "$INKSTAT_IME_WUBAXIAMI" ]]; then
    echo "FAIL: Edit1 never got $INKSTAT_IME_WUBAXIAMI: $(im)"
    exit 1
fi
echo "ok: Edit1: $(im)"

kill -TERM "$INKSTAT_XVFB_PID"
status=0
wait "$program_pid" || status=$?
trap - EXIT
echo "the program ended with status $status:"
sed 's/^/    /' "$log"

case "$INKSTAT_IME_FRAMEWORK" in
fcitx5)
    # It writes its profile as it leaves; its process ending is the end of
    # the writing. It may have left with the display already.
    "$ime_call" fcitx5 Exit >/dev/null 2>&1 || true
    "$ime_call" --seconds=20 wait-gone "$INKSTAT_IME_FRAMEWORK_PID" || true
    actual="$(sed -n 's/^DefaultIM=//p' "$XDG_CONFIG_HOME/fcitx5/profile" | head -n 1)"
    what="Fcitx 5's saved default"
    ;;
ibus)
    actual="$(im)"
    what="IBus's engine"
    ;;
*)
    echo "needs a Fcitx 5 or IBus session" >&2
    exit 2
    ;;
esac
if [[ "$actual" != "$expected" ]]; then
    echo "FAIL: $what: $actual, not $expected"
    exit 1
fi
echo "ok: $what: $actual"
