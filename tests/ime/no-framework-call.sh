#!/usr/bin/env bash
# Runs the typing test in a session without a framework while QT_IM_MODULE
# names Fcitx 5, recording the session bus, and fails where the window asked
# anything of an input-method framework.
#
#   no-framework-call.sh WITH_IME_SESSION TEST_PROGRAM
set -euo pipefail
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$1" none --qt-im-module=fcitx --bus-log="$log" -- "$2" nothingPrintedWithoutAFramework
if grep -E 'interface=org\.fcitx\.Fcitx\.Controller1|interface=org\.freedesktop\.IBus;' "$log"; then
    echo "no-framework-call.sh: the window called a framework that does not run (above)" >&2
    exit 1
fi
echo "no-framework-call.sh: no call to a framework on $(grep -c 'method call' "$log") method calls"
