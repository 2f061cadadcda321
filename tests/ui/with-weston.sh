#!/usr/bin/env bash
# Runs a command as a client of its own headless Weston compositor and gives
# back the command's status.
#
#   with-weston.sh RUNTIME_DIR COMMAND [ARGUMENT...]
#
# RUNTIME_DIR becomes the private (0700) XDG_RUNTIME_DIR of the compositor and
# the command; each caller names its own, so that runs may go side by side.
set -euo pipefail

readonly runtime_dir="$1"
shift
mkdir -p "$runtime_dir"
chmod 0700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
readonly socket="inkstat-$$"
readonly log="$runtime_dir/weston.log"

weston --backend=headless-backend.so --socket="$socket" --no-config --idle-time=0 \
    --width=1280 --height=1024 --log="$log" &
readonly weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null || true' EXIT

# Weston makes its socket once it takes clients.
for _ in $(seq 100); do
    [[ -S "$runtime_dir/$socket" ]] && break
    if ! kill -0 "$weston_pid" 2>/dev/null; then
        echo "with-weston.sh: weston did not start; its log:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ ! -S "$runtime_dir/$socket" ]]; then
    echo "with-weston.sh: weston made no socket in 10 s" >&2
    exit 1
fi

export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
# The headless compositor has no seat. Without one, the Wayland text input of
# Qt 6.4 reads a missing input device on the first key event and crashes, so
# the clients take the compose input context, which needs none.
export QT_IM_MODULE=compose
unset DISPLAY
status=0
"$@" || status=$?
exit "$status"
