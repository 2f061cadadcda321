#!/usr/bin/env bash
# Runs a command on an X server of its own, a virtual one (Xvfb), and gives
# back the command's status.
#
#   with-xvfb.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT...]
#
# The screen is 1280x1024x24 unless given. The server picks a display number
# that is free when it takes it (-displayfd): picking one first and starting
# the server on it after would race every other program that starts X servers
# on the machine. Only the command, through a cookie in a private XAUTHORITY,
# may connect to it. The command gets the server's process in
# INKSTAT_XVFB_PID, to end the display before a program, as a session's end
# does.
set -euo pipefail

usage() {
    echo "usage: with-xvfb.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT...]" >&2
    exit 2
}

screen=1280x1024x24
if [[ "${1:-}" == --screen ]]; then
    (($# >= 2)) || usage
    screen="$2"
    shift 2
fi
(($# > 0)) || usage

source "$(dirname "$(realpath "$0")")/test-folder.sh"
test_folder xvfb folder
readonly folder
xvfb_pid=""
stop() {
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes every cookie of its file whatever display it names; the
# command's file names the display once the server has picked it.
cookie=$(mcookie)
touch "$folder/server.auth" "$folder/Xauthority"
xauth -q -f "$folder/server.auth" add :0 . "$cookie"

# Xvfb writes the display's number to the pipe once it takes connections,
# and closes the pipe, with nothing written, if it stops first. It does not
# reset when its last client leaves, which would refuse a client that comes
# meanwhile, such as the next program that a test starts.
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$folder/server.auth" \
    3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
xvfb_pid=$!
number=""
read -r -t 30 number <"$folder/display" || true
if [[ ! "$number" =~ ^[0-9]+$ ]]; then
    echo "with-xvfb.sh: Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$number" XAUTHORITY="$folder/Xauthority" INKSTAT_XVFB_PID="$xvfb_pid"
xauth -q add "$DISPLAY" . "$cookie"

status=0
"$@" || status=$?
exit "$status"
