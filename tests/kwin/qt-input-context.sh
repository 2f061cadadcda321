#!/usr/bin/env bash
# Runs qt_input_context (PROGRAM) in each environment that a Qt program meets
# on Plasma and beside it, one after the other in the same compositor, and
# fails where the program's choice of input context is not the one that Qt
# made in any of them. Run by with-kwin.sh.
#
#   qt-input-context.sh PROGRAM
set -uo pipefail

(($# == 1)) || { echo "usage: qt-input-context.sh PROGRAM" >&2; exit 2; }
failures=0
# QT_IM_MODULES, then QT_IM_MODULE; "-" leaves the variable unset.
while read -r modules module; do
    unset_them=(-u QT_IM_MODULES -u QT_IM_MODULE) set_them=()
    [[ "$modules" == - ]] || set_them+=("QT_IM_MODULES=$modules")
    [[ "$module" == - ]] || set_them+=("QT_IM_MODULE=$module")
    status=0
    env "${unset_them[@]}" "${set_them[@]}" QT_QPA_PLATFORM=wayland "$1" || status=$?
    ((status == 77)) && exit 77
    ((status == 0)) || failures=$((failures + 1))
done <<'ENVIRONMENTS'
wayland;fcitx -
- -
- fcitx
- ibus
- wayland
- none
fcitx;wayland -
ibus;fcitx -
qtvirtualkeyboard -
wayland;fcitx fcitx
ENVIRONMENTS
((failures == 0))
