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
call="$(dirname "$(realpath "$0")")/ime-call.py"
im() { "$call" current; }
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
# Waits up to five seconds for a condition of ime-call.py; the checks after
# it say what did not come.
await() {
    "$call" --seconds=5 "$@" || true
}

out="$INKSTAT_IME_HOME/other-client.out"
# The other program reads its commands from a pipe that stays open here.
commands="$INKSTAT_IME_HOME/other-client.in"
mkfifo "$commands"
exec 3<>"$commands"
"$other_client" "Other client" <&3 >"$out" 2>&1 &
other_pid=$!
program_pid=
trap 'kill $other_pid $program_pid 2>/dev/null || true' EXIT
other_name="$(basename "$other_client")"
# Back in the other program, the keys wait until Fcitx 5 has its input
# context focused and set up in full (see other_client.cpp), as a hand
# would.
answers=0
other_settled() {
    await wait-focus "$other_name"
    echo settle >&3
    answers=$((answers + 1))
    await await "$answers" sh -c 'grep -cE "$1" "$0" || true' "$out" "$answer_pattern"
    local answer
    answer="$(grep -E "$answer_pattern" "$out" | tail -n 1)"
    case "$answer" in
    settled) ;;
    "cannot settle: "*)
        # The typing that needs it is not proven at this release.
        echo "SKIP: ${answer#cannot settle: }" >&2
        exit 77
        ;;
    *) echo "the other program's settle: ${answer:-no answer}" ;;
    esac
}
answer_pattern='^((not )?settled|cannot settle: )'
"$call" --seconds=10 wait-line "$out" active || true
other_window="$(xdotool search --sync --onlyvisible --pid "$other_pid" | head -n 1)"
await wait-current secondtable

"$program" >/dev/null 2>&1 &
program_pid=$!
window="$(xdotool search --sync --onlyvisible --pid "$program_pid" | head -n 1)"
# The window's first control is Button1; Edit1 is next.
xdotool windowactivate --sync "$window"
xdotool key Tab
await wait-current wubaxiami
check "Edit1" wubaxiami "$(im)"

xdotool windowactivate --sync "$other_window"
other_settled
xdotool type --delay 80 'a '
await wait-last "$out" 'text ' 'text 甲'
check "the other program, its input method on, types" 'text 甲' "$(last_text)"

# Off in the other program, then a visit to Edit1 again.
"$call" fcitx5 Deactivate
xdotool windowactivate --sync "$window"
await wait-current wubaxiami
xdotool windowactivate --sync "$other_window"
other_settled
# Its input context is Fcitx 5's focused one from its first key on.
xdotool type --delay 80 'a '
await wait-last "$out" 'text ' 'text 甲a '
check "the other program, its input method off, types" 'text 甲a ' "$(last_text)"
xdotool key ctrl+space
await wait-current secondtable
check "the other program's toggle key turns on" secondtable "$(im)"

((failures == 0))
