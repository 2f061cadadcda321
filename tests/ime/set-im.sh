#!/usr/bin/env bash
# Switches the framework of the session made by with-ime-session.py to the
# input method NAME, as the user would with the framework's own switcher
# (ime-call.py set).
#
#   set-im.sh NAME
(($# == 1)) || { echo "usage: set-im.sh NAME" >&2; exit 2; }
exec "$(dirname "$(realpath "$0")")/ime-call.py" set "$1"
