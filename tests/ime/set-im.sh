#!/usr/bin/env bash
# Switches the framework of the session made by with-ime-session.py to the
# input method NAME, as the user would with the framework's own switcher:
# Fcitx 5 switches the input context it saw focused last (SetCurrentIM),
# IBus the whole session (SetGlobalEngine).
#
#   set-im.sh NAME
set -euo pipefail

(($# == 1)) || { echo "usage: set-im.sh NAME" >&2; exit 2; }
case "${INKSTAT_IME_FRAMEWORK:-none}" in
fcitx5)
    gdbus call --session --timeout 5 -d org.fcitx.Fcitx5 -o /controller \
        -m org.fcitx.Fcitx.Controller1.SetCurrentIM "$1" >/dev/null
    ;;
ibus)
    gdbus call --address "$IBUS_ADDRESS" --timeout 5 -d org.freedesktop.IBus \
        -o /org/freedesktop/IBus -m org.freedesktop.IBus.SetGlobalEngine "$1" >/dev/null
    ;;
none)
    echo "set-im.sh: there is no input-method framework in this session" >&2
    exit 1
    ;;
esac
