#!/usr/bin/env bash
# Runs a command on the X display of DISPLAY while the openbox window manager
# manages it, and gives back the command's status.
#
#   with-openbox.sh COMMAND [ARGUMENT...]
set -euo pipefail

# What openbox says is shown only when it fails to manage the screen.
openbox_log=$(mktemp)
readonly openbox_log
openbox --sm-disable >"$openbox_log" 2>&1 &
readonly openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null; wait "$openbox_pid" 2>/dev/null || true; rm -f "$openbox_log"' EXIT

# A window manager that manages the screen names its check window on the root.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    if ! kill -0 "$openbox_pid" 2>/dev/null; then
        echo "with-openbox.sh: openbox did not start on $DISPLAY:" >&2
        cat "$openbox_log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-openbox.sh: openbox did not manage the screen in 10 s:" >&2
    cat "$openbox_log" >&2
    exit 1
fi

status=0
"$@" || status=$?
exit "$status"
