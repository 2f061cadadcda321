#!/usr/bin/env bash
# The user's other program under Fcitx 5 keeps what it had while the window
# visits 嘸蝦米 and loses the keyboard to it: with its input method on, it
# types the second table (a␣ gives 甲, not 嘸蝦米's 一); with it off, it
# stays off (a␣ types a␣), and its toggle key turns on the second table. Run by
# with-ime-session.py fcitx5 --other=table --active=secondtable.
#
#   fcitx5-other-program.sh PROGRAM OTHER_CLIENT
set -euo pipefail

(($# == 2)) || { echo "usage: fcitx5-other-program.sh PROGRAM OTHER_CLIENT" >&2; exit 2; }
[[ "${INKSTAT_IME_FRAMEWORK:-}" == fcitx5 ]] || { echo "needs a Fcitx 5 session" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed" >&2; exit 77; }
program="$1" other_client="$2"
helpers="$(dirname "$(realpath "$0")")"
im() { "$helpers/current-im.sh" "$@"; }
controller() {
    gdbus call --session --timeout 5 -d org.fcitx.Fcitx5 -o /controller \
        -m "org.fcitx.Fcitx.Controller1.$1" >/dev/null
}
failures=0
check() {
    local what="$1" expected="$2" actual="$3"
    if [[ "$actual" == "$expected" ]]; then
        echo "ok: $what: $actual"
    else
        echo "FAIL: $what: $actual, not $expected"
        failures=$((failures + 1))
    fi
}
# The other program's field text as it said last: it also says what reached
# it on the way.
last_text() {
    grep '^text ' "$out" | tail -n 1
}
# Waits up to five seconds for a command's output to be what is expected.
await() {
    local expected="$1"
    shift
    for _ in $(seq 50); do
        [[ "$("$@")" == "$expected" ]] && return 0
        sleep 0.1
    done
    return 0
}

out="$INKSTAT_IME_HOME/other-client.out"
"$other_client" "Other client" >"$out" 2>&1 &
other_pid=$!
program_pid=
trap 'kill $other_pid $program_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^active$' "$out" && break; sleep 0.1; done
other_window="$(xdotool search --sync --onlyvisible --pid "$other_pid" | head -n 1)"
await secondtable im

"$program" >/dev/null 2>&1 &
program_pid=$!
window="$(xdotool search --sync --onlyvisible --pid "$program_pid" | head -n 1)"
# The window's first control is Button1; Edit1 is next.
sleep 1
xdotool key Tab
await wubaxiami im
check "Edit1" wubaxiami "$(im)"

xdotool windowactivate --sync "$other_window"
sleep 0.7
xdotool type --delay 80 'a '
await 'text 甲' last_text
check "the other program, its input method on, types" 'text 甲' "$(last_text)"

# Off in the other program, then a visit to Edit1 again.
controller Deactivate
xdotool windowactivate --sync "$window"
await wubaxiami im
xdotool windowactivate --sync "$other_window"
sleep 0.7
# Its input context is Fcitx 5's focused one from its first key on.
xdotool type --delay 80 'a '
await 'text 甲a ' last_text
check "the other program, its input method off, types" 'text 甲a ' "$(last_text)"
xdotool key ctrl+space
await secondtable im
check "the other program's toggle key turns on" secondtable "$(im)"

((failures == 0))
