#!/usr/bin/env bash
# Runs the typing test in a session without a framework while QT_IM_MODULE
# names Fcitx 5, recording the session bus, and fails where the window asked
# anything of an input-method framework, or where a call would have made the
# bus start one (the session's stand-ins for them say so).
#
#   no-framework-call.sh WITH_IME_SESSION TEST_PROGRAM
set -euo pipefail
source "$(dirname "$(realpath "$0")")/../support/test-folder.sh"
test_folder no-framework-call folder
readonly log="$folder/bus.log"
trap 'rm -rf "$folder"' EXIT
"$1" none --qt-im-module=fcitx --activatable --bus-log="$log" -- \
    sh -c '"$0" nothingPrintedWithoutAFramework || exit
        if test -e "$INKSTAT_IME_HOME/activated"; then
            echo "no-framework-call.sh: a call made the bus start a framework" >&2
            exit 1
        fi' "$2"
if grep -E 'interface=org\.fcitx\.Fcitx\.Controller1|interface=org\.freedesktop\.IBus;' "$log"; then
    echo "no-framework-call.sh: the window called a framework that does not run (above)" >&2
    exit 1
fi
echo "no-framework-call.sh: no call to a framework on $(grep -c 'method call' "$log") method calls"
