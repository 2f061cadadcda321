#!/usr/bin/env bash
# Prints, on one line, the input method that the framework of the session
# made by with-ime-session.py has on now: Fcitx 5's current input method of
# the input context it saw focused last (keyboard-us, wubaxiami, ...), or
# IBus's global engine (xkb:us::eng, table:wubaxiami, ...). The line is empty
# where there is none: Fcitx 5 before any input context, IBus before an
# engine is set, or no framework.
#
#   current-im.sh [--state]
#
# --state prints Fcitx 5's state of that input context instead: 0 none (the
# window's input context does not exist yet: Qt's plugin makes it about
# 100-150 ms after the window shows), 1 inactive (the plain layout), 2 active.
# IBus has no such state, and prints the engine.
set -euo pipefail

# gdbus prints a single string result as ('NAME',).
unquote() {
    sed -n "s/^(\(<\)*'\([^']*\)'.*/\2/p; s/^(\(int32 \)\?\([0-9]\+\),)$/\2/p"
}

case "${INKSTAT_IME_FRAMEWORK:-none}" in
fcitx5)
    method=CurrentInputMethod
    [[ "${1:-}" == --state ]] && method=State
    gdbus call --session --timeout 5 -d org.fcitx.Fcitx5 -o /controller \
        -m "org.fcitx.Fcitx.Controller1.$method" | unquote
    ;;
ibus)
    # No global engine is an error reply, which means an empty line here.
    engine="$(gdbus call --address "$IBUS_ADDRESS" --timeout 5 -d org.freedesktop.IBus \
        -o /org/freedesktop/IBus -m org.freedesktop.DBus.Properties.Get \
        org.freedesktop.IBus GlobalEngine 2>/dev/null || true)"
    # (<<('IBusEngineDesc', @a{sv} {}, 'NAME', ...)>>,)
    sed -n "s/^(<*('IBusEngineDesc', @a{sv} {[^}]*}, '\([^']*\)'.*/\1/p" <<<"$engine" | grep . || echo
    ;;
none)
    echo
    ;;
esac
