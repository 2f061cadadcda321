#!/usr/bin/env bash
# Runs a command on the X display of DISPLAY while the openbox window manager
# manages it, and gives back the command's status.
#
#   with-openbox.sh COMMAND [ARGUMENT...]
set -euo pipefail

# What openbox says is shown only when it fails to manage the screen.
source "$(dirname "$(realpath "$0")")/test-folder.sh"
test_folder openbox folder
readonly folder openbox_log="$folder/openbox.log"
openbox --sm-disable >"$openbox_log" 2>&1 &
readonly openbox_pid=$!
# An openbox gone already (its display ended first) fails the kill, which
# must not fail the run under set -e.
trap 'kill "$openbox_pid" 2>/dev/null || true; wait "$openbox_pid" 2>/dev/null || true; rm -rf "$folder"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The last word of a property of the root window (-root) or of a window
# (-id ID), or nothing where it is not set.
property() {
    xprop -notype "$@" 2>/dev/null | sed -n 's/^[^:=]*[:=] *\(.*\)$/\1/p' | awk '{ print $NF }'
}

# A window manager that manages the screen names its check window on the
# root, and the window names itself. Openbox sets no _NET_WM_PID on that
# window, but names its process on the root, with the check window: both
# ours, and the window still standing, is openbox managing the screen for
# this command, not another window manager, nor one that has gone.
managed_by_ours() {
    local check
    check=$(property -root _NET_SUPPORTING_WM_CHECK)
    [[ -n "$check" ]] &&
        [[ "$(property -root _OPENBOX_PID)" == "$openbox_pid" ]] &&
        [[ "$(property -id "$check" _NET_SUPPORTING_WM_CHECK)" == "$check" ]] &&
        [[ "$(property -id "$check" _NET_WM_NAME)" == '"Openbox"' ]] &&
        [[ "$(property -root _NET_SUPPORTING_WM_CHECK)" == "$check" ]]
}

for _ in $(seq 100); do
    managed_by_ours && break
    if ! kill -0 "$openbox_pid" 2>/dev/null; then
        echo "with-openbox.sh: openbox did not start on $DISPLAY:" >&2
        cat "$openbox_log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! managed_by_ours; then
    echo "with-openbox.sh: openbox ($openbox_pid) did not manage the screen of $DISPLAY in 10 s;" \
        "the root names the check window '$(property -root _NET_SUPPORTING_WM_CHECK)'" \
        "and the process '$(property -root _OPENBOX_PID)'. What openbox said:" >&2
    cat "$openbox_log" >&2
    exit 1
fi

status=0
"$@" || status=$?
exit "$status"
