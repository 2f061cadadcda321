#!/usr/bin/env bash
# Runs a command as a client of a KWin of its own, with Fcitx 5 started by
# KWin as its input method, as Plasma's System Settings sets it (the virtual
# keyboard "Fcitx 5"), and gives back the command's status.
#
#   with-kwin.sh [--xwayland] LOG_FOLDER COMMAND [ARGUMENT...]
#
# Run by with-ime-session.py fcitx5 --start=compositor, whose home, bus and
# Fcitx 5 configuration KWin and its Fcitx 5 take. KWin runs on its virtual
# back end (software rendering, 1280x1024) and its Wayland socket lives in
# the session's runtime folder. Every window is forced to the origin without
# a border (a window rule), so that a widget's position in its window is its
# position on the screen, as the tests' clicks need. The command starts once
# Fcitx 5 lists the session's input methods, and gets:
#
#   WAYLAND_DISPLAY, and with --xwayland DISPLAY and XAUTHORITY   from KWin
#   INKSTAT_IME_KEYS     kwin_fake_input (INKSTAT_KWIN_FAKE_INPUT), which takes
#                        xdotool's commands and presses KWin's keys
#   INKSTAT_IME_KWIN=1   the windows are KWin's: activate them through it
#
# --xwayland starts KWin's Xwayland too. Its X socket must be in
# /tmp/.X11-unix, so the script first enters a mount and network namespace
# of its own (root only), with a private /tmp/.X11-unix: the machine's X
# sockets and its X servers are never touched.
#
# KWin's fake-input protocol takes events from any client only where
# KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 is set, which the script sets for this
# KWin alone. A machine without KWin, its Breeze decoration (without which no
# click reaches a window) or, for --xwayland, Xwayland and root skips (77)
# with the reason. When the run fails, KWin's log is kept as
# LOG_FOLDER/kwin.log.
set -euo pipefail

readonly me=with-kwin.sh
readonly skip_status=77
xwayland=0
if [[ "${1:-}" == --xwayland ]]; then
    xwayland=1
    shift
fi
(($# >= 2)) || {
    echo "usage: $me [--xwayland] LOG_FOLDER COMMAND [ARGUMENT...]" >&2
    exit 2
}
readonly log_folder="$1"
shift

skip() {
    echo "$me: SKIP: $*" >&2
    exit "$skip_status"
}
[[ -n "${INKSTAT_IME_HOME:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] ||
    { echo "$me: run it in with-ime-session.py's session" >&2; exit 2; }
command -v kwin_wayland >/dev/null 2>&1 || skip "kwin_wayland is not installed (Debian package kwin-wayland)"
compgen -G "/usr/lib/*/qt*/plugins/org.kde.kdecoration*/*breeze*.so" >/dev/null ||
    skip "KWin's Breeze decoration is not installed (Debian package kwin-style-breeze)"
readonly fcitx5_entry=/usr/share/applications/org.fcitx.Fcitx5.desktop
[[ -f "$fcitx5_entry" ]] || skip "$fcitx5_entry is missing (Debian package fcitx5)"
[[ -x "${INKSTAT_KWIN_FAKE_INPUT:-}" ]] ||
    skip "kwin_fake_input was not built (Debian packages libwayland-dev and plasma-wayland-protocols)"
if ((xwayland)); then
    command -v Xwayland >/dev/null 2>&1 || skip "Xwayland is not installed (Debian package xwayland)"
    ((EUID == 0)) || skip "KWin's Xwayland needs /tmp/.X11-unix, made here only in a namespace of its own, which needs root"
    command -v unshare >/dev/null 2>&1 || skip "unshare is not installed (Debian package util-linux)"
fi

# A private /tmp/.X11-unix, in a mount namespace whose mounts must not reach
# the machine's: they are made private, or, where the root is no mount point
# of its own (a chroot) and so cannot be, left as they are where none of them
# propagates anyway. Only that folder is hidden, so that the build tree and
# the session's home, wherever they are, stay in reach. The network namespace
# of its own hides the machine's X servers' abstract sockets too.
if ((xwayland)) && [[ -z "${INKSTAT_KWIN_NAMESPACE:-}" ]]; then
    if unshare --mount --propagation private true 2>/dev/null; then
        propagation=private
    elif ! grep -q ' shared:' /proc/self/mountinfo; then
        propagation=unchanged
    else
        skip "no private mount namespace can be made here for a private /tmp/.X11-unix"
    fi
    # The folder to hide must exist; X servers make it so anyway.
    [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix ||
        skip "/tmp/.X11-unix does not exist and cannot be made"
    exec env INKSTAT_KWIN_NAMESPACE=1 unshare --mount --net --propagation "$propagation" -- \
        "$0" --xwayland "$log_folder" "$@"
fi
if ((xwayland)); then
    mount -t tmpfs -o mode=1777 inkstat-kwin-x11 /tmp/.X11-unix
fi

readonly runtime="$XDG_RUNTIME_DIR"
readonly work="$runtime/kwin"
readonly log="$work/kwin.log"
readonly socket=wayland-inkstat
mkdir -p "$work" "$XDG_CONFIG_HOME"
rm -f "$log_folder/kwin.log"

# The binary may carry a file capability (Debian 12's cap_sys_resource,
# Debian 13's cap_sys_nice) that a container's bounding set lacks, which
# makes it fail to start there: a copy carries none, and KWin needs neither.
cp /usr/bin/kwin_wayland "$work/kwin_wayland"

# Fcitx 5's own entry, or a copy that logs by the session's rule.
entry="$fcitx5_entry"
if [[ -n "${INKSTAT_IME_FCITX5_VERBOSE:-}" ]]; then
    entry="$work/org.fcitx.Fcitx5.desktop"
    sed "s|^Exec=.*|Exec=/usr/bin/fcitx5 --verbose=$INKSTAT_IME_FCITX5_VERBOSE|" "$fcitx5_entry" >"$entry"
fi

# Fcitx 5 as KWin's input method, as System Settings writes it; windows not
# kept from the keyboard by focus-stealing prevention; every window at the
# origin, without a border.
cat >"$XDG_CONFIG_HOME/kwinrc" <<CONFIG
[Wayland]
InputMethod[\$e]=$entry
VirtualKeyboardEnabled=true

[Windows]
FocusStealingPreventionLevel=0
Placement=Maximizing
CONFIG
cat >"$XDG_CONFIG_HOME/kwinrulesrc" <<'CONFIG'
[General]
count=1
rules=1

[1]
Description=Every window at the origin, without a border
noborder=true
noborderrule=2
position=0,0
positionrule=2
wmclassmatch=0
CONFIG

# KWin starts the command once Wayland (and Xwayland) are up, with their
# variables, and ends when it ends; the command's status is kept in a file.
readonly status_file="$work/status" command_log="$work/command.log"
# The command's own Qt platform, not KWin's.
if [[ -n "${QT_QPA_PLATFORM:-}" ]]; then
    printf -v qt_platform 'export QT_QPA_PLATFORM=%q' "$QT_QPA_PLATFORM"
else
    qt_platform='unset QT_QPA_PLATFORM'
fi
printf -v command '%q ' "$@"
cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
# Fcitx 5 has been started by KWin: the command waits until it has taken its
# name and listed the session's input methods.
status=0
$(printf '%q' "$(dirname "$(realpath "$0")")/../ime/with-ime-session.py") --wait-for-fcitx5 || status=125
if ((status == 0)); then
    export INKSTAT_IME_KEYS="$INKSTAT_KWIN_FAKE_INPUT" INKSTAT_IME_KWIN=1
    unset KWIN_WAYLAND_NO_PERMISSION_CHECKS
    $qt_platform
    $command >"$command_log" 2>&1 </dev/null || status=\$?
else
    echo "$me: Fcitx 5 did not start as KWin's input method" >&2
fi
echo "\$status" >"$status_file"
SESSION
chmod +x "$work/session.sh"

kwin_pid=
status=1
stop() {
    if [[ -n "$kwin_pid" ]]; then
        kill "$kwin_pid" 2>/dev/null || true
        wait "$kwin_pid" 2>/dev/null || true
    fi
    if ((status != 0)) && [[ -f "$log" ]]; then
        mkdir -p "$log_folder"
        cp "$log" "$log_folder/kwin.log"
        echo "$me: KWin's log is kept in $log_folder/kwin.log" >&2
    fi
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

options=(--virtual --width 1280 --height 1024 --socket "$socket"
    --no-lockscreen --no-global-shortcuts --no-kactivities)
((xwayland)) && options+=(--xwayland)
unset WAYLAND_DISPLAY DISPLAY XAUTHORITY WAYLAND_SOCKET
env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM= \
    "$work/kwin_wayland" "${options[@]}" --exit-with-session "$work/session.sh" >"$log" 2>&1 </dev/null &
kwin_pid=$!
wait "$kwin_pid" || true
kwin_pid=
# What the command said, which KWin would have kept in its own log.
[[ ! -f "$command_log" ]] || cat "$command_log"
if [[ -f "$status_file" ]]; then
    status="$(cat "$status_file")"
else
    echo "$me: KWin ended before the command did; its log:" >&2
    cat "$log" >&2
    status=1
fi
exit "$status"
