#!/bin/sh
# The 嘸蝦米 table that tools/inkstat-boshiamy-table makes, made once for the
# build in a home of the build's and copied into each typing session's.
#
#   boshiamy-home.sh make TOOL FOLDER      the build's step: FOLDER/home, and
#                                          FOLDER/unavailable with what the
#                                          tool said where it could not
#   boshiamy-home.sh copy FOLDER FRAMEWORK a session's --setup: the table
#                                          into the session's home, or 77
#                                          (skip) with the reason
set -eu
case "${1:-}" in
make)
    tool="$2" folder="$3"
    rm -rf "$folder"
    mkdir -p "$folder/home"
    env -u XDG_DATA_HOME HOME="$folder/home" "$tool" >"$folder/made.log" 2>&1 ||
        cp "$folder/made.log" "$folder/unavailable"
    ;;
copy)
    folder="$2" framework="$3"
    case "$framework" in
    fcitx5) file=.local/share/fcitx5/table/boshiamy.main.dict ;;
    ibus) file=.ibus/byo-tables/boshiamy.db ;;
    *) echo "usage: boshiamy-home.sh copy FOLDER fcitx5|ibus" >&2; exit 2 ;;
    esac
    if [ ! -s "$folder/home/$file" ]; then
        echo "SKIP: the build made no 嘸蝦米 table for $framework:" >&2
        tail -n 3 "$folder/unavailable" >&2 2>/dev/null || true
        exit 77
    fi
    cp -a "$folder/home/.local/share/." "$XDG_DATA_HOME/"
    if [ -d "$folder/home/.ibus" ]; then cp -a "$folder/home/.ibus" "$HOME/"; fi
    ;;
*)
    echo "usage: boshiamy-home.sh make TOOL FOLDER | copy FOLDER FRAMEWORK" >&2
    exit 2
    ;;
esac
