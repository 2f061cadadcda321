#!/usr/bin/env bash
# Runs a command in a private input-method session on the X display of
# DISPLAY and gives back the command's status.
#
#   with-ime-session.sh FRAMEWORK [OPTION...] -- COMMAND [ARGUMENT...]
#
# FRAMEWORK is fcitx5, ibus or none. The session has a home of its own (a
# 0700 folder under /tmp holding HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
# XDG_CACHE_HOME and XDG_RUNTIME_DIR), a session bus of its own on which no
# service is activatable, and the framework started in that home, holding an
# input method named 嘸蝦米 made here from a small table. The command starts
# once the framework lists its input methods; afterwards everything started
# here is stopped by its id and the home is removed.
#
# Options:
#   --wubaxiami=enabled   嘸蝦米 is on: in the Fcitx 5 group, among the IBus
#                         engines the user has chosen (the default)
#   --wubaxiami=installed the table is there, but the user has not put it on
#   --wubaxiami=absent    there is no 嘸蝦米 at all
#   --other=table         also install the second table (below) and, for
#                         IBus, put it among the user's engines
#   --active=NAME         the input method that is on when the command starts:
#                         Fcitx 5 turns new input contexts on (ActiveByDefault)
#                         with the profile's DefaultIM, which must be NAME;
#                         IBus makes it the global engine and the first of
#                         the user's engines. Without it, the plain keyboard
#                         layout is on.
#   --setup=COMMAND       run COMMAND (with sh -c) in the session's home
#                         before the framework starts, as its user would;
#                         the session fails where it fails
#   --wubaxiami-name=NAME 嘸蝦米 is the table NAME that --setup made
#                         (Fcitx 5: NAME, IBus: table:NAME), in place of the
#                         session's small one, and the profile names it
#   --profile=NAME        Fcitx 5's profile tests/ime/data/fcitx5-NAME.profile
#                         (default: the one --wubaxiami names; "everyday"
#                         has the plain layout, the second table as the
#                         default and 嘸蝦米; "groups" has a group "With"
#                         like it and a group "Without" that lacks 嘸蝦米)
#   --share-input-state=VALUE  Fcitx 5's global ShareInputState (No, All,
#                         Program): whether input contexts are on or off
#                         together
#   --preload=none        IBus: general/preload-engines is empty ([]), as the
#                         daemon that the bus starts on demand has it where
#                         no panel ever wrote it
#   --panel               IBus: run IBus's own panel (ibus-ui-gtk3), started by
#                         the daemon as on a desktop. It keeps the user's
#                         engines in GSettings (org.freedesktop.ibus.general
#                         preload-engines and engines-order, written here
#                         before it starts, the engine on first; the
#                         session's keyfile backend), moves each engine
#                         that goes on to the front of engines-order, and
#                         Super+Space follows that order. The command starts
#                         once the panel is on the daemon's bus.
#   --start=later         start the framework only once the command asks for
#                         it by creating $INKSTAT_IME_HOME/start; the session
#                         then creates $INKSTAT_IME_HOME/started, holding
#                         IBUS_ADDRESS=... for IBus
#   --start=compositor Fcitx 5 only: the command starts the compositor that
#                         starts Fcitx 5 as its input method (tests/kwin/
#                         with-kwin.sh), in this session's home and bus, and
#                         waits for it to list INKSTAT_IME_EXPECTED, the
#                         names that the session would wait for, and gives
#                         it INKSTAT_IME_FCITX5_VERBOSE, --verbose's rule; no
#                         X display is needed
#   --activatable         the bus would start Fcitx 5 and IBus on a call to
#                         their names, as a desktop's bus does; what it starts
#                         instead only creates $INKSTAT_IME_HOME/activated
#   --qt-im-module=NAME   QT_IM_MODULE for the command instead of the
#                         framework's own (fcitx, ibus; unset for none); an
#                         empty NAME unsets it
#   --qt-im-modules=LIST  QT_IM_MODULES for the command (unset without it),
#                         as Plasma 6 sets it: wayland;fcitx
#   --bus-log=FILE        record every message on the session bus into FILE
#                         (dbus-monitor), to show which calls a program made.
#                         Qt itself talks to the bus (its accessibility
#                         bridge asks for org.a11y.Bus, and its Fcitx 5
#                         plugin watches org.fcitx.Fcitx5), so look for the
#                         calls to the framework's names.
#   --verbose=RULE        Fcitx 5's logging rule (fcitx5 --verbose, e.g.
#                         '*=5' or 'key_trace=5'), its lines in the session's
#                         log, which a failing command keeps. Without it,
#                         INKSTAT_IME_VERBOSE in the environment gives the
#                         rule, so that a test run by ctest can log too.
#
# The command gets, besides the private folders and the bus:
#   QT_IM_MODULE            as above
#   IBUS_ADDRESS            the IBus daemon's own bus (ibus only)
#   INKSTAT_IME_FRAMEWORK   fcitx5, ibus or none
#   INKSTAT_IME_WUBAXIAMI   the framework's name of 嘸蝦米: wubaxiami (Fcitx 5),
#                           table:wubaxiami (IBus); set even when absent
#   INKSTAT_IME_KEYBOARD    the plain layout: keyboard-us, xkb:us::eng
#   INKSTAT_IME_OTHER       the framework's name of --other's input method
#   INKSTAT_IME_SECOND_TABLE the framework's name of the second table
#                           (secondtable, table:secondtable)
#   INKSTAT_IME_HOME        the private home
#   INKSTAT_IME_FRAMEWORK_PID the framework's process (once it runs)
# tests/ime/current-im.sh reads the current input method in that session,
# tests/ime/set-im.sh switches it as the framework's own switcher would.
#
# Where each framework keeps what the user has on:
#   Fcitx 5  the group of $XDG_CONFIG_HOME/fcitx5/profile, read over the bus as
#            InputMethodGroupInfo(CurrentInputMethodGroup()); an input method
#            that is installed but not in the group is still listed by
#            AvailableInputMethods, and SetCurrentIM to it does nothing.
#   IBus     general/preload-engines (and general/engines-order) of the
#            daemon's config service: GetValue("general", "preload-engines")
#            of org.freedesktop.IBus.Config at /org/freedesktop/IBus/Config
#            on the daemon's bus, which here is ibus-memconf and on a desktop
#            ibus-dconf. The daemon's Engines property lists every engine
#            installed (hundreds of xkb: ones), and ActiveEngines stays empty.
#
# The tables. Each code is typed as its letters, then space to commit the
# first (here the only) candidate; a code left without space stays unfinished
# (preedit) in the field.
#   嘸蝦米 (wubaxiami):       a 一   b 二   c 三   wu 嘸   sha 蝦   mi 米
#   Second Table (secondtable): a 甲   b 乙   c 丙   wu 戊
# The same key gives a different character in each, so a test tells by the
# text which of them typed it; the plain layout types the letters themselves.
#
# Exit status: the command's; 77, with a one-line reason, when the
# framework's programs are not installed (CTest's SKIP_RETURN_CODE); 125 when
# the session could not be set up (its log is then printed).
set -euo pipefail

readonly me=with-ime-session.sh
readonly skip_status=77
readonly setup_status=125
data="$(dirname "$(realpath "$0")")/data"
readonly data

usage() {
    echo "usage: $me fcitx5|ibus|none [--wubaxiami=enabled|installed|absent] [--other=table]" \
        "[--setup=COMMAND] [--wubaxiami-name=NAME]" \
        "[--active=NAME] [--profile=NAME] [--share-input-state=VALUE] [--preload=none] [--panel]" \
        "[--start=later|compositor] [--activatable] [--qt-im-module=NAME] [--qt-im-modules=LIST]" \
        "[--bus-log=FILE] [--verbose=RULE] -- COMMAND [ARGUMENT...]" >&2
    exit 2
}

(($# >= 1)) || usage
readonly framework="$1"
shift
case "$framework" in
fcitx5 | ibus | none) ;;
*) usage ;;
esac
arguments=("$@")

wubaxiami=enabled
other=
active=
profile=
preload=chosen
panel=0
start_later=0
start_compositor=0
qt_im_modules=
share_input_state=
activatable=0
qt_im_module_set=0
qt_im_module=
bus_log=
verbose="${INKSTAT_IME_VERBOSE:-}"
setup=
made_table=
while (($# > 0)); do
    case "$1" in
    --wubaxiami=enabled | --wubaxiami=installed | --wubaxiami=absent) wubaxiami="${1#*=}" ;;
    --other=table) other=table ;;
    --active=?*) active="${1#*=}" ;;
    --profile=?*) profile="${1#*=}" ;;
    --setup=?*) setup="${1#*=}" ;;
    --wubaxiami-name=?*) made_table="${1#*=}" ;;
    --preload=none) preload=none ;;
    --panel) panel=1 ;;
    --share-input-state=?*) share_input_state="${1#*=}" ;;
    --start=later) start_later=1 ;;
    --start=compositor) start_compositor=1 ;;
    --qt-im-modules=?*) qt_im_modules="${1#*=}" ;;
    --activatable) activatable=1 ;;
    --qt-im-module=*) qt_im_module_set=1 qt_im_module="${1#*=}" ;;
    --bus-log=?*) bus_log="${1#*=}" ;;
    --verbose=?*) verbose="${1#*=}" ;;
    --) shift; break ;;
    *) usage ;;
    esac
    shift
done
(($# > 0)) || usage
if ((start_compositor)); then
    [[ "$framework" == fcitx5 ]] || { echo "$me: --start=compositor is for Fcitx 5" >&2; exit 2; }
else
    [[ -n "${DISPLAY:-}" ]] || { echo "$me: DISPLAY is not set: run it on an X server" >&2; exit "$setup_status"; }
fi
[[ -n "$profile" ]] || profile="$wubaxiami"
[[ -f "$data/fcitx5-$profile.profile" ]] || { echo "$me: there is no $data/fcitx5-$profile.profile" >&2; exit 2; }

# The bus is made by dbus-run-session, which runs this script again inside
# it, the session's home named by INKSTAT_IME_SESSION.
if [[ -z "${INKSTAT_IME_SESSION:-}" ]]; then
    # What each framework needs here, checked before anything starts so that
    # a machine without it skips with the reason.
    skip() {
        echo "$me: SKIP: $*" >&2
        exit "$skip_status"
    }
    need_program() {
        command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (Debian package $2)"
    }
    need_file() {
        [[ -e "$1" ]] || skip "$1 is missing (Debian package $2)"
    }
    qt_plugins="$(qtpaths6 --plugin-dir 2>/dev/null || true)"
    [[ -n "$qt_plugins" ]] || qt_plugins="/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/qt6/plugins"
    need_program dbus-run-session dbus-daemon
    need_program gdbus libglib2.0-bin
    [[ -z "$bus_log" ]] || need_program dbus-monitor dbus-bin
    case "$framework" in
    fcitx5)
        need_program fcitx5 fcitx5
        need_program libime_tabledict libime-bin
        need_file /usr/share/fcitx5/addon/table.conf fcitx5-table
        need_file "$qt_plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so" fcitx5-frontend-qt6
        ;;
    ibus)
        need_program ibus-daemon ibus
        need_program ibus ibus
        need_file /usr/libexec/ibus-memconf ibus
        if ((panel)); then
            need_file /usr/libexec/ibus-ui-gtk3 ibus
            need_program gsettings libglib2.0-bin
        fi
        need_program ibus-table-createdb ibus-table
        need_file /usr/share/ibus/component/table.xml ibus-table
        need_file "$qt_plugins/platforminputcontexts/libibusplatforminputcontextplugin.so" libqt6gui6
        ;;
    esac

    home="$(mktemp -d /tmp/ime-session.XXXXXX)"
    chmod 0700 "$home"
    mkdir -m 0700 "$home/runtime" "$home/services"
    # The system's activation files would let any call start Fcitx 5 or IBus
    # behind the test's back, so the bus has none but the stand-ins asked for.
    if ((activatable)); then
        for name in org.fcitx.Fcitx5 org.freedesktop.IBus; do
            printf '[D-BUS Service]\nName=%s\nExec=/usr/bin/touch %s/activated\n' \
                "$name" "$home" >"$home/services/$name.service"
        done
    fi
    cat >"$home/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$home/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$home/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
    # In a process group of its own and in the background, so that a test
    # run's timeout stops the command, the session and the bus at once.
    setsid env INKSTAT_IME_SESSION="$home" \
        dbus-run-session --config-file="$home/bus.conf" -- "$0" "$framework" "${arguments[@]}" &
    session_pid=$!
    trap 'kill -TERM -- "-$session_pid" 2>/dev/null || true' HUP INT TERM
    status=0
    wait "$session_pid" || status=$?
    # A signal ends the first wait early.
    if kill -0 "$session_pid" 2>/dev/null; then
        status=0
        wait "$session_pid" || status=$?
    fi
    rm -rf "$home"
    exit "$status"
fi

readonly home="$INKSTAT_IME_SESSION"
readonly session_log="$home/session.log"
readonly log_file="$PWD/ime-session-$framework-$$.log"
: >"$session_log"
pids=()

# A signal (a test run's timeout) stops the command, then the session.
command_pid=
stop_command() {
    [[ -z "$command_pid" ]] || kill -TERM "$command_pid" 2>/dev/null || true
    exit "$1"
}
trap 'stop_command 129' HUP
trap 'stop_command 130' INT
trap 'stop_command 143' TERM

# Stops what was started, newest first: each in its own process group, so
# that what a framework started itself (IBus's engines) goes with it.
stop_all() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid="${pids[i]}"
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid="${pids[i]}"
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap stop_all EXIT

# Runs a program in a process group of its own, its output to the log, and
# keeps its id.
start() {
    setsid "$@" >>"$session_log" 2>&1 </dev/null &
    pids+=("$!")
}

fail_setup() {
    echo "$me: $*; the session's log:" >&2
    stop_all
    cat "$session_log" >&2
    exit "$setup_status"
}

# Waits up to 10 s for a command to succeed, giving up early when the
# process of the id given has gone.
wait_for() {
    local pid="$1"
    shift
    for _ in $(seq 200); do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

export HOME="$home"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
# What the program writes down of its switches, in the home too.
export XDG_STATE_HOME="$HOME/.local/state"
mkdir -p -m 0700 "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
# GLib programs (IBus and its Python table engine) would write settings
# through dconf, which lives outside the home: they keep them in a file of
# the home instead. GTK would start the accessibility bus.
export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
unset IBUS_ADDRESS IBUS_ADDRESS_FILE QT_IM_MODULE QT_IM_MODULES GTK_IM_MODULE XMODIFIERS DBUS_SESSION_BUS_PID INKSTAT_IME_SESSION INKSTAT_IME_VERBOSE

if [[ -n "$bus_log" ]]; then
    dbus-monitor --session >"$bus_log" 2>&1 </dev/null &
    monitor_pid=$!
    pids+=("$monitor_pid")
    # The monitor takes the bus once it has said so.
    wait_for "$monitor_pid" grep -q NameAcquired "$bus_log" || fail_setup "dbus-monitor did not start"
fi

session_call() {
    gdbus call --session --timeout 5 "$@"
}

# Fcitx 5: the table input method NAME of tests/ime/data.
fcitx5_table() {
    local name="$1"
    mkdir -p "$XDG_DATA_HOME/fcitx5/inputmethod" "$XDG_DATA_HOME/fcitx5/table"
    libime_tabledict "$data/$name.txt" "$XDG_DATA_HOME/fcitx5/table/$name.main.dict" >>"$session_log" 2>&1 ||
        fail_setup "libime_tabledict did not make the $name table"
    cp "$data/$name.conf" "$XDG_DATA_HOME/fcitx5/inputmethod/"
}

# IBus: the table engine table:NAME of tests/ime/data.
ibus_table() {
    local name="$1"
    # ibus-table lists the tables of $XDG_DATA_HOME/ibus-table/byo-tables but
    # makes its engines from ~/.ibus/byo-tables.
    mkdir -p "$XDG_DATA_HOME/ibus-table/byo-tables" "$HOME/.ibus/byo-tables"
    cp "$data/$name.scim" "$home/"
    (cd "$home" && ibus-table-createdb -s "$name.scim" -n "$XDG_DATA_HOME/ibus-table/byo-tables/$name.db") \
        >>"$session_log" 2>&1 || fail_setup "ibus-table-createdb did not make the $name table"
    cp "$XDG_DATA_HOME/ibus-table/byo-tables/$name.db" "$HOME/.ibus/byo-tables/"
}

case "$framework" in
fcitx5)
    wubaxiami_name=wubaxiami keyboard=keyboard-us second_name=secondtable
    default_qt_im_module=fcitx
    ;;
ibus)
    wubaxiami_name=table:wubaxiami keyboard=xkb:us::eng second_name=table:secondtable
    default_qt_im_module=ibus
    ;;
none)
    wubaxiami_name=wubaxiami keyboard= second_name=
    default_qt_im_module=
    ;;
esac
[[ "$other" == table ]] && other="$second_name"
if [[ -n "$made_table" ]]; then
    wubaxiami_name="$made_table"
    [[ "$framework" == ibus ]] && wubaxiami_name="table:$made_table"
fi

# The input methods the user has on, in order, and those that must be listed
# before the command starts.
enabled=("$keyboard")
[[ "$wubaxiami" == enabled ]] && enabled+=("$wubaxiami_name")
[[ -n "$other" ]] && enabled+=("$other")
# IBus starts with the first of the user's engines, so the one on comes first.
if [[ "$framework" == ibus && -n "$active" ]]; then
    ordered=("$active")
    for name in "${enabled[@]}"; do
        [[ "$name" == "$active" ]] || ordered+=("$name")
    done
    enabled=("${ordered[@]}")
fi
expected=("${enabled[@]}")
[[ "$wubaxiami" == installed ]] && expected+=("$wubaxiami_name")

if [[ -n "$setup" ]]; then
    # Its output shows in the test's too.
    (cd "$home" && sh -c "$setup") 2>&1 | tee -a "$session_log" >&2 ||
        fail_setup "the setup command failed: $setup"
fi
case "$framework" in
fcitx5)
    [[ "$wubaxiami" == absent || -n "$made_table" ]] || fcitx5_table wubaxiami
    [[ "$other" == secondtable ]] && fcitx5_table secondtable
    mkdir -p "$XDG_CONFIG_HOME/fcitx5"
    sed "s/^\(DefaultIM\|Name\)=wubaxiami\$/\1=$wubaxiami_name/" "$data/fcitx5-$profile.profile" \
        >"$XDG_CONFIG_HOME/fcitx5/profile"
    if [[ -n "$active" ]]; then
        grep -qx "DefaultIM=$active" "$XDG_CONFIG_HOME/fcitx5/profile" ||
            fail_setup "the profile $profile does not have $active as its DefaultIM"
        printf '[Behavior]\nActiveByDefault=True\n' >"$XDG_CONFIG_HOME/fcitx5/config"
    fi
    if [[ -n "$share_input_state" ]]; then
        [[ -e "$XDG_CONFIG_HOME/fcitx5/config" ]] || printf '[Behavior]\n' >"$XDG_CONFIG_HOME/fcitx5/config"
        printf 'ShareInputState=%s\n' "$share_input_state" >>"$XDG_CONFIG_HOME/fcitx5/config"
    fi
    ;;
ibus)
    [[ "$wubaxiami" == absent || -n "$made_table" ]] || ibus_table wubaxiami
    [[ "$other" == table:secondtable ]] && ibus_table secondtable
    ;;
esac

start_framework() {
    case "$framework" in
    fcitx5)
        start fcitx5 -D --disable=wayland,waylandim,notificationitem,kimpanel ${verbose:+--verbose="$verbose"}
        fcitx5_pid="${pids[-1]}"
        export INKSTAT_IME_FRAMEWORK_PID="$fcitx5_pid"
        gdbus wait --session --timeout 10 org.fcitx.Fcitx5 >>"$session_log" 2>&1 ||
            fail_setup "fcitx5 did not take its bus name"
        fcitx5_lists_all() {
            local available name
            available="$(session_call -d org.fcitx.Fcitx5 -o /controller \
                -m org.fcitx.Fcitx.Controller1.AvailableInputMethods)" || return 1
            for name in "${expected[@]}"; do
                grep -qF "('$name', " <<<"$available" || return 1
            done
        }
        wait_for "$fcitx5_pid" fcitx5_lists_all || fail_setup "fcitx5 did not list ${expected[*]}"
        ;;
    ibus)
        local panel_option=--panel=disable
        if ((panel)); then
            panel_option=--panel=/usr/libexec/ibus-ui-gtk3
            order="[$(printf "'%s', " "${enabled[@]}")]"
            order="${order/, ]/]}"
            for key in preload-engines engines-order; do
                gsettings set org.freedesktop.ibus.general "$key" "$order" >>"$session_log" 2>&1 ||
                    fail_setup "GSettings did not take org.freedesktop.ibus.general $key"
            done
        fi
        start ibus-daemon "$panel_option" --emoji-extension=disable --config=/usr/libexec/ibus-memconf
        ibus_pid="${pids[-1]}"
        export INKSTAT_IME_FRAMEWORK_PID="$ibus_pid"
        # The daemon's own bus, where Qt's plugin looks for it too; its file
        # exists, empty, for a moment before the address is written.
        ibus_has_address() {
            IBUS_ADDRESS="$(ibus address 2>/dev/null)" && [[ "$IBUS_ADDRESS" == unix:* ]]
        }
        wait_for "$ibus_pid" ibus_has_address || fail_setup "ibus-daemon wrote no address"
        IBUS_ADDRESS="$(ibus address)"
        export IBUS_ADDRESS
        ibus_call() {
            gdbus call --address "$IBUS_ADDRESS" --timeout 5 "$@"
        }
        ibus_lists_all() {
            local name
            for name in "${expected[@]}"; do
                ibus_call -d org.freedesktop.IBus -o /org/freedesktop/IBus \
                    -m org.freedesktop.IBus.GetEnginesByNames "['$name']" | grep -qF "'$name'" || return 1
            done
        }
        wait_for "$ibus_pid" ibus_lists_all || fail_setup "ibus-daemon did not list ${expected[*]}"
        gdbus wait --address "$IBUS_ADDRESS" --timeout 10 org.freedesktop.IBus.Config >>"$session_log" 2>&1 ||
            fail_setup "ibus-memconf did not start"
        # The engines the user has chosen, where a desktop's settings keep
        # them (general/preload-engines, read through the daemon's config
        # service); preloading starts their engine processes now rather than
        # on the first switch.
        engines='@as []'
        if [[ "$preload" == chosen ]]; then
            engines="[$(printf "'%s', " "${enabled[@]}")]"
            engines="${engines/, ]/]}"
        fi
        for key in preload-engines engines-order; do
            ibus_call -d org.freedesktop.IBus.Config -o /org/freedesktop/IBus/Config \
                -m org.freedesktop.IBus.Config.SetValue general "$key" "<$engines>" >>"$session_log" 2>&1 ||
                fail_setup "ibus-memconf did not take general/$key"
        done
        if [[ "$preload" == chosen ]]; then
            ibus_call -d org.freedesktop.IBus -o /org/freedesktop/IBus -m org.freedesktop.DBus.Properties.Set \
                org.freedesktop.IBus PreloadEngines "<$engines>" >>"$session_log" 2>&1 ||
                fail_setup "ibus-daemon did not take the engines to preload"
            if [[ " ${enabled[*]} " == *" table:"* ]]; then
                gdbus wait --address "$IBUS_ADDRESS" --timeout 10 org.freedesktop.IBus.Table \
                    >>"$session_log" 2>&1 || fail_setup "the IBus table engine did not start"
            fi
        fi
        # The panel, once up, switches to the first engine of its order
        # itself: the engine on is set after it.
        if ((panel)); then
            gdbus wait --address "$IBUS_ADDRESS" --timeout 10 org.freedesktop.IBus.Panel \
                >>"$session_log" 2>&1 || fail_setup "IBus's panel did not start"
        fi
        ibus_call -d org.freedesktop.IBus -o /org/freedesktop/IBus -m org.freedesktop.IBus.SetGlobalEngine \
            "${active:-$keyboard}" >>"$session_log" 2>&1 || fail_setup "ibus-daemon did not set ${active:-$keyboard}"
        ;;
    esac
}

if ((start_compositor)); then
    export INKSTAT_IME_EXPECTED="${expected[*]}" INKSTAT_IME_FCITX5_VERBOSE="$verbose"
elif ((!start_later)); then
    start_framework
fi

((qt_im_module_set)) || qt_im_module="$default_qt_im_module"
if [[ -n "$qt_im_module" ]]; then
    export QT_IM_MODULE="$qt_im_module"
fi
if [[ -n "$qt_im_modules" ]]; then
    export QT_IM_MODULES="$qt_im_modules"
fi
export INKSTAT_IME_FRAMEWORK="$framework" INKSTAT_IME_HOME="$home"
export INKSTAT_IME_WUBAXIAMI="$wubaxiami_name" INKSTAT_IME_KEYBOARD="$keyboard"
export INKSTAT_IME_OTHER="$other" INKSTAT_IME_SECOND_TABLE="$second_name"

# In the background, so that a test run's timeout stops the command and
# the session at once rather than after the command.
status=0
"$@" <&0 &
command_pid=$!
if ((start_later)); then
    while kill -0 "$command_pid" 2>/dev/null && [[ ! -e "$home/start" ]]; do
        sleep 0.05
    done
    if [[ -e "$home/start" ]]; then
        start_framework
        echo "IBUS_ADDRESS=${IBUS_ADDRESS:-}" >"$home/started.new"
        mv "$home/started.new" "$home/started"
    fi
fi
wait "$command_pid" || status=$?
command_pid=
trap - HUP INT TERM

# A framework asked to leave says less than one killed, and Fcitx 5 saves
# its configuration first, which on a busy machine may take seconds.
framework_pid=
case "$framework" in
fcitx5)
    if [[ -n "${fcitx5_pid:-}" ]] || ((start_compositor)); then
        # A Fcitx 5 that the command had restart itself, or that its
        # compositor started, is another process, outside the group started
        # here: the one that holds the name now is the one asked to leave and
        # stopped.
        owner="$(session_call -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID org.fcitx.Fcitx5 2>/dev/null |
            sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')" || true
        if [[ -n "$owner" && "$owner" != "$fcitx5_pid" ]]; then
            pids+=("$owner")
        fi
        session_call -d org.fcitx.Fcitx5 -o /controller -m org.fcitx.Fcitx.Controller1.Exit >/dev/null 2>&1 || true
        framework_pid="${owner:-${fcitx5_pid:-}}"
    fi
    ;;
ibus)
    if [[ -n "${ibus_pid:-}" ]]; then
        ibus_call -d org.freedesktop.IBus -o /org/freedesktop/IBus -m org.freedesktop.IBus.Exit false >/dev/null 2>&1 || true
        framework_pid="$ibus_pid"
    fi
    ;;
esac
if [[ -n "$framework_pid" ]]; then
    for _ in $(seq 250); do
        kill -0 "$framework_pid" 2>/dev/null || break
        sleep 0.02
    done
fi
stop_all
if ((status != 0)); then
    cp "$session_log" "$log_file"
    echo "$me: the command gave status $status; the session's log is in $log_file" >&2
fi
exit "$status"
