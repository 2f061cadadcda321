#!/usr/bin/env bash
# Runs a command as a client of its own headless Weston compositor and gives
# back the command's status.
#
#   with-weston.sh [--nested] LOG_FOLDER COMMAND [ARGUMENT...]
#
# The compositor and the command share a private (0700) XDG_RUNTIME_DIR of
# their own under /tmp, removed at the end: the compositor's socket lives
# there, and a socket's path must stay within 108 bytes, which a folder in a
# deep build tree would exceed. When the run fails, the compositor's log is
# kept as LOG_FOLDER/weston.log; each caller names its own LOG_FOLDER, so that
# runs may go side by side.
#
# --nested runs Weston's X11 back end as a window of the X server of DISPLAY
# (an Xvfb of the test's own) instead of headless: it has a seat, whose
# keyboard and pointer are the X server's, so that keys and clicks sent to
# that server (xdotool) reach the compositor's clients. Its kiosk shell
# shows each window on the whole output at the X server's origin, so that a
# widget's position in its window is its position on the X screen, and gives
# the keyboard to the newest window. The command keeps DISPLAY, for its key
# presses, and QT_IM_MODULE; where an IBus of that X display wrote its
# address file, IBUS_ADDRESS_FILE names that file (unless it names one
# already), since IBus's clients on Wayland would look for one under the
# Wayland display's name.
set -euo pipefail

nested=0
if [[ "${1:-}" == --nested ]]; then
    nested=1
    shift
fi
(($# >= 2)) || {
    echo "usage: with-weston.sh [--nested] LOG_FOLDER COMMAND [ARGUMENT...]" >&2
    exit 2
}
readonly log_folder="$1"
shift
rm -f "$log_folder/weston.log"

source "$(dirname "$(realpath "$0")")/test-folder.sh"
test_folder weston runtime_dir
readonly runtime_dir
readonly socket=wayland-inkstat
readonly log="$runtime_dir/weston.log"
weston_pid=""
status=1
stop() {
    if [[ -n "$weston_pid" ]]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    if ((status != 0)) && [[ -f "$log" ]]; then
        mkdir -p "$log_folder"
        cp "$log" "$log_folder/weston.log"
        echo "with-weston.sh: the compositor's log is kept in $log_folder/weston.log" >&2
    fi
    rm -rf "$runtime_dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

export XDG_RUNTIME_DIR="$runtime_dir"
if ((nested)); then
    [[ -n "${DISPLAY:-}" ]] || { echo "with-weston.sh: --nested needs DISPLAY" >&2; exit 2; }
    weston --backend=x11-backend.so --shell=kiosk-shell.so --socket="$socket" --no-config \
        --idle-time=0 --width=1024 --height=768 --log="$log" &
else
    weston --backend=headless-backend.so --socket="$socket" --no-config --idle-time=0 \
        --width=1280 --height=1024 --log="$log" &
fi
weston_pid=$!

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

if ((nested)) && [[ -z "${IBUS_ADDRESS_FILE:-}" ]]; then
    # An IBus daemon of the X display, started before the compositor, wrote
    # its address file under the X display's name; IBus's clients on Wayland
    # (Qt's IBus plugin among them) look for one under the Wayland display's
    # name, find none, and type without it. The nested compositor's clients
    # share that X display's session, so they are pointed at its file.
    x_display="${DISPLAY#*:}"
    x_host="${DISPLAY%%:*}"
    ibus_file="${XDG_CONFIG_HOME:-$HOME/.config}/ibus/bus/$(cat /etc/machine-id 2>/dev/null ||
        cat /var/lib/dbus/machine-id 2>/dev/null || true)-${x_host:-unix}-${x_display%%.*}"
    if [[ -f "$ibus_file" ]]; then
        export IBUS_ADDRESS_FILE="$ibus_file"
    fi
fi

export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
if ((!nested)); then
    # The headless compositor has no seat. Without one, the Wayland text
    # input of Qt 6.4 reads a missing input device on the first key event and
    # crashes, so the clients take the compose input context, which needs
    # none.
    export QT_IM_MODULE=compose
    unset DISPLAY
fi
status=0
"$@" || status=$?
exit "$status"
