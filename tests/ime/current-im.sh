#!/usr/bin/env bash
# Prints, on one line, the input method that the framework of the session
# made by with-ime-session.py has on now, or with --state Fcitx 5's state
# of its focused input context: ime-call.py current tells what each means.
#
#   current-im.sh [--state]
exec "$(dirname "$(realpath "$0")")/ime-call.py" current "$@"
