#!/usr/bin/env bash
# Runs a command on a GNOME desktop of its own: a real GNOME Shell, headless
# with one virtual monitor on software rendering, with the IBus daemon that
# the shell starts itself, and gives back the command's status.
#
#   with-gnome-shell.sh [OPTION...] -- COMMAND [ARGUMENT...]
#
# Everything is the run's own and is stopped by its id at the end: a home
# (a 0700 folder under /tmp with HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
# XDG_CACHE_HOME and XDG_RUNTIME_DIR), dconf's database behind GSettings in
# that home, a session bus on which only dconf is activatable, a system bus
# (the shell's login-manager code throws without one), and the X11 socket
# folder that Xwayland writes into: the run is in a mount namespace of its
# own, with a private /tmp/.X11-unix, so that nothing of the machine's is
# touched. The shell's overview, shown at its start, is left before the
# command starts, so that keys reach windows.
#
# Options:
#   --sources=LIST   GNOME's input sources (org.gnome.desktop.input-sources
#                    sources), a GVariant of type a(ss); default
#                    "[('xkb', 'us'), ('ibus', 'table:wubaxiami')]". The
#                    tables named wubaxiami and secondtable of tests/ime/data
#                    are installed for ibus-table.
#   --per-window     GNOME keeps one source per window (per-window true)
#   --x11            GNOME on Xorg: the shell is the window manager and
#                    compositor of an X server of the run's own (Xvfb,
#                    through with-xvfb.sh, which picks a free display
#                    itself), and starts IBus with its XIM server, as the
#                    session does; where the shell has no X11 backend, the
#                    run is skipped
#   --setenv=NAME=VALUE
#                    puts NAME in the environment of the shell and the
#                    command alike, as a session manager gives it to the
#                    programs it starts (the input-method variables of a
#                    desktop's session); may be repeated
#
# The command gets, besides the private folders and the buses:
#   WAYLAND_DISPLAY, QT_QPA_PLATFORM=wayland; with --x11 instead DISPLAY,
#                                XAUTHORITY, QT_QPA_PLATFORM=xcb and
#                                XDG_SESSION_TYPE=x11
#   INKSTAT_GNOME_SHELL_VERSION  the shell's version, e.g. 48.7
#   INKSTAT_GNOME_EVAL           a command that runs JavaScript in the shell
#                                and prints its result (unsafe mode, the
#                                test's shell alone)
#   INKSTAT_GNOME_HOME           the private home
# QT_IM_MODULE is left unset unless the caller set it.
#
# INKSTAT_GNOME_OWN_X11_UNIX=1 says that the caller has already given the run
# a /tmp/.X11-unix of its own (a root made for the test, entered from a mount
# namespace of its own): there, as in a chroot, no namespace can be made.
#
# Exit status: the command's; 77, with a one-line reason, where GNOME Shell,
# IBus or a namespace of its own is not at hand (CTest's SKIP_RETURN_CODE);
# 125 when the desktop could not be set up (its log is then printed).
set -euo pipefail

readonly me=with-gnome-shell.sh
readonly skip_status=77
readonly setup_status=125
here="$(dirname "$(realpath "$0")")"
readonly here
readonly data="$here/../ime/data"

usage() {
    echo "usage: $me [--sources=LIST] [--per-window] [--x11] [--setenv=NAME=VALUE]... -- COMMAND [ARGUMENT...]" >&2
    exit 2
}

arguments=("$@")
sources="[('xkb', 'us'), ('ibus', 'table:wubaxiami')]"
per_window=false
x11=false
session_environment=()
while (($# > 0)); do
    case "$1" in
    --sources=?*) sources="${1#*=}" ;;
    --per-window) per_window=true ;;
    --x11) x11=true ;;
    --setenv=[A-Za-z_]*=*) session_environment+=("${1#--setenv=}") ;;
    --) shift; break ;;
    *) usage ;;
    esac
    shift
done
(($# > 0)) || usage

skip() {
    echo "$me: SKIP: $*" >&2
    exit "$skip_status"
}

# Outside: check what the desktop needs, then run again inside a mount
# namespace of its own (as a user, inside a user namespace that maps the
# user to root there).
if [[ -z "${INKSTAT_GNOME_INSIDE:-}" ]]; then
    need_program() {
        command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (Debian package $2)"
    }
    need_program gnome-shell gnome-shell
    need_program dbus-daemon dbus-daemon
    need_program gdbus libglib2.0-bin
    need_program gsettings libglib2.0-bin
    need_program ibus-daemon ibus
    need_program ibus-table-createdb ibus-table
    [[ -f /usr/share/dbus-1/services/ca.desrt.dconf.service ]] ||
        skip "dconf's service is not installed (Debian package dconf-service)"
    if $x11; then
        need_program Xvfb xvfb
        need_program xauth xauth
        # A shell built without mutter's X11 backend has no GNOME on Xorg.
        help="$(gnome-shell --help 2>&1)" || true
        [[ "$help" == *--x11* ]] ||
            skip "$(gnome-shell --version) has no X11 session (GNOME on Xorg): it is built without --x11"
    fi
    if [[ "${INKSTAT_GNOME_OWN_X11_UNIX:-}" == 1 ]]; then
        [[ -d /tmp/.X11-unix && -w /tmp/.X11-unix ]] || skip "the caller's /tmp/.X11-unix is not writable"
        exec env INKSTAT_GNOME_INSIDE=given "$0" "${arguments[@]}"
    fi
    namespace=(unshare --mount --propagation private)
    ((EUID == 0)) || namespace=(unshare --user --map-root-user --mount --propagation private)
    if ! error="$("${namespace[@]}" true 2>&1)"; then
        skip "no mount namespace of its own for the X11 socket folder: $error"
    fi
    # Xwayland's sockets go to /tmp/.X11-unix, which must exist to be hidden.
    [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null ||
        skip "/tmp/.X11-unix does not exist and cannot be made"
    exec env INKSTAT_GNOME_INSIDE=1 "${namespace[@]}" "$0" "${arguments[@]}"
fi

if [[ "$INKSTAT_GNOME_INSIDE" != given && -z "${INKSTAT_GNOME_X11_SERVER:-}" ]]; then
    mount -t tmpfs -o mode=1777 inkstat-x11-unix /tmp/.X11-unix ||
        { echo "$me: cannot mount a private /tmp/.X11-unix" >&2; exit "$setup_status"; }
fi

# GNOME on Xorg: the X server is started, in the private socket folder,
# around the rest of the run, and stopped after everything that the run
# started here (with-xvfb.sh); its lock file and its abstract socket are the
# machine's, which -displayfd checks as it picks the display.
if $x11 && [[ -z "${INKSTAT_GNOME_X11_SERVER:-}" ]]; then
    exec env INKSTAT_GNOME_X11_SERVER=1 "$here/with-xvfb.sh" "$0" "${arguments[@]}"
fi

source "$here/test-folder.sh"
test_folder gnome-session home
readonly home
chmod 0700 "$home"
readonly log="$home/desktop.log"
: >"$log"
pids=()

# Stops what was started, newest first, each in its own process group, so
# that what the shell started (the IBus daemon, Xwayland) goes with it.
stop_all() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid="${pids[i]}"
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid="${pids[i]}"
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
# Mutter takes its Xwayland displays with lock files in /tmp, each naming
# the shell's id, and leaves them there as the shell ends on a signal.
remove_display_locks() {
    [[ -n "$shell_pid" ]] || return 0
    local lock
    for lock in /tmp/.X*-lock; do
        if [[ -f "$lock" && "$(tr -d ' \n' <"$lock" 2>/dev/null)" == "$shell_pid" ]]; then
            rm -f "$lock"
        fi
    done
}
shell_pid=""
finish() {
    stop_all
    remove_display_locks
    rm -rf "$home"
}
trap finish EXIT

# Each in a session of its own, which a signal to the script's process group
# does not reach: SIGTERM comes to it too as the script ends, however it ends
# (killed alone).
start() {
    setsid setpriv --pdeathsig TERM "$@" >>"$log" 2>&1 </dev/null &
    pids+=("$!")
}

fail_setup() {
    echo "$me: $*; the desktop's log:" >&2
    stop_all
    cat "$log" >&2
    exit "$setup_status"
}

# Waits up to 20 s for a command to succeed, giving up early when the
# process of the id given has gone.
wait_for() {
    local pid="$1"
    shift
    for _ in $(seq 400); do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

export HOME="$home/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p -m 0700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" \
    "$home/services"
$x11 || unset DISPLAY
unset WAYLAND_DISPLAY IBUS_ADDRESS IBUS_ADDRESS_FILE GTK_IM_MODULE XMODIFIERS \
    GSETTINGS_BACKEND DBUS_SESSION_BUS_PID NO_AT_BRIDGE INKSTAT_GNOME_INSIDE INKSTAT_GNOME_X11_SERVER
if $x11; then
    export XDG_SESSION_TYPE=x11
fi
if ((${#session_environment[@]} > 0)); then
    export "${session_environment[@]}"
fi

bus_config() {
    local type="$1" listen="$2" servicedir="$3"
    cat <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <keep_umask/>
  <listen>$listen</listen>
  <auth>EXTERNAL</auth>
  ${servicedir:+<servicedir>$servicedir</servicedir>}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
}

# The buses: a system bus with no service at all, and a session bus on
# which dconf alone is activatable, so that GSettings keeps its values in
# the home's dconf database, as on a desktop, and no call starts anything
# else behind the run's back.
cp /usr/share/dbus-1/services/ca.desrt.dconf.service "$home/services/"
bus_config system "unix:path=$home/system_bus" "" >"$home/system.conf"
bus_config session "unix:path=$XDG_RUNTIME_DIR/bus" "$home/services" >"$home/session.conf"
start dbus-daemon --nofork --config-file="$home/system.conf"
wait_for "${pids[-1]}" test -S "$home/system_bus" || fail_setup "the system bus did not start"
start dbus-daemon --nofork --config-file="$home/session.conf"
wait_for "${pids[-1]}" test -S "$XDG_RUNTIME_DIR/bus" || fail_setup "the session bus did not start"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/system_bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

# The tables, for ibus-table: it lists the tables of
# $XDG_DATA_HOME/ibus-table/byo-tables and makes its engines from
# ~/.ibus/byo-tables.
mkdir -p "$XDG_DATA_HOME/ibus-table/byo-tables" "$HOME/.ibus/byo-tables"
for table in wubaxiami secondtable; do
    cp "$data/$table.scim" "$home/"
    (cd "$home" && ibus-table-createdb -s "$table.scim" -n "$XDG_DATA_HOME/ibus-table/byo-tables/$table.db") \
        >>"$log" 2>&1 || fail_setup "ibus-table-createdb did not make the $table table"
    cp "$XDG_DATA_HOME/ibus-table/byo-tables/$table.db" "$HOME/.ibus/byo-tables/"
done

shell_version="$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9.]*\).*/\1/p')"
readonly shell_version
[[ -n "$shell_version" ]] || fail_setup "gnome-shell did not say its version"

gsettings set org.gnome.desktop.input-sources sources "$sources" >>"$log" 2>&1 ||
    fail_setup "GSettings did not take the input sources $sources"
gsettings set org.gnome.desktop.input-sources per-window "$per_window" >>"$log" 2>&1 ||
    fail_setup "GSettings did not take per-window $per_window"
# No welcome tour, no screen lock or blanking during a run.
gsettings set org.gnome.shell welcome-dialog-last-shown-version "'999'" >>"$log" 2>&1 || true
gsettings set org.gnome.desktop.screensaver lock-enabled false >>"$log" 2>&1 || true
gsettings set org.gnome.desktop.session idle-delay 0 >>"$log" 2>&1 || true

# Evaluating JavaScript in the shell needs its unsafe mode: the shell takes
# a flag for it from 44 on (mutter's, which its help does not list); shell 43
# has none, and an extension of the run's own home sets the mode in that
# shell alone.
unsafe=()
if ((${shell_version%%.*} >= 44)); then
    unsafe=(--unsafe-mode)
else
    extension="$XDG_DATA_HOME/gnome-shell/extensions/unsafe-mode@inkstat.test"
    mkdir -p "$extension"
    printf '{"uuid": "unsafe-mode@inkstat.test", "name": "Unsafe mode for a test", "description": "Lets a test evaluate JavaScript in its own shell", "shell-version": ["%s"]}\n' \
        "${shell_version%%.*}" >"$extension/metadata.json"
    printf '%s\n' 'function init() {}' \
        'function enable() { global.context.unsafe_mode = true; }' \
        'function disable() { global.context.unsafe_mode = false; }' >"$extension/extension.js"
    gsettings set org.gnome.shell enabled-extensions "['unsafe-mode@inkstat.test']" >>"$log" 2>&1 ||
        fail_setup "GSettings did not take the extension"
    gsettings set org.gnome.shell disable-user-extensions false >>"$log" 2>&1 || true
fi

if $x11; then
    start gnome-shell --x11 --replace "${unsafe[@]}"
else
    start gnome-shell --headless --wayland --virtual-monitor 1280x1024 "${unsafe[@]}"
fi
shell_pid="${pids[-1]}"

shell_eval() {
    local reply
    reply="$(gdbus call --session --timeout 10 --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1")" || return 1
    [[ "$reply" == "(true, "* ]] || return 1
    # (true, 'result')
    reply="${reply#(true, \'}"
    printf '%s\n' "${reply%\')}"
}
shell_started() {
    [[ "$(shell_eval 'Main.layoutManager._startingUp')" == false ]]
}
wait_for "$shell_pid" shell_started || fail_setup "GNOME Shell $shell_version did not start, or runs without its unsafe mode"
shell_eval 'Main.overview.hide(); Main.overview.visible' >>"$log" 2>&1 || true
overview_left() {
    [[ "$(shell_eval 'Main.overview.visible || Main.overview.animationInProgress')" == false ]]
}
wait_for "$shell_pid" overview_left || fail_setup "the shell's overview did not close"

if $x11; then
    # IBus names its address file after the X display's number.
    ibus_display="${DISPLAY#:}"
    ibus_display="${ibus_display%.*}"
    export QT_QPA_PLATFORM=xcb
else
    wayland_display="$(cd "$XDG_RUNTIME_DIR" && ls wayland-* 2>/dev/null | grep -v lock | head -n 1)"
    [[ -n "$wayland_display" ]] || fail_setup "the shell made no Wayland socket"
    export WAYLAND_DISPLAY="$wayland_display" QT_QPA_PLATFORM=wayland
    ibus_display="$WAYLAND_DISPLAY"
fi

# The IBus daemon that the shell started: the command starts once it has
# written its address for the display.
ibus_started() {
    compgen -G "$XDG_CONFIG_HOME/ibus/bus/*-unix-$ibus_display" >/dev/null &&
        grep -q '^IBUS_ADDRESS=unix:' "$XDG_CONFIG_HOME"/ibus/bus/*-unix-"$ibus_display"
}
wait_for "$shell_pid" ibus_started || fail_setup "the shell started no IBus daemon"

# A command for the test to evaluate JavaScript in the shell with.
cat >"$home/eval" <<EVAL
#!/usr/bin/env bash
reply="\$(gdbus call --session --timeout 10 --dest org.gnome.Shell --object-path /org/gnome/Shell \\
    --method org.gnome.Shell.Eval "\$1")" || exit 1
[[ "\$reply" == "(true, "* ]] || { echo "\$reply" >&2; exit 1; }
reply="\${reply#(true, \\'}"
printf '%s\n' "\${reply%\\')}"
EVAL
chmod +x "$home/eval"
export INKSTAT_GNOME_SHELL_VERSION="$shell_version" INKSTAT_GNOME_EVAL="$home/eval" INKSTAT_GNOME_HOME="$home"

status=0
"$@" <&0 &
command_pid=$!
trap 'kill -TERM "$command_pid" 2>/dev/null || true' HUP INT TERM
wait "$command_pid" || status=$?
if kill -0 "$command_pid" 2>/dev/null; then
    status=0
    wait "$command_pid" || status=$?
fi
trap - HUP INT TERM
if ((status != 0 && status != skip_status)); then
    echo "$me: the command ended with status $status; the desktop's log:" >&2
    cat "$log" >&2
fi
exit "$status"
